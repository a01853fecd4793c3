/*
 * Shows what can be learned about one bridge, as lines and as JSON fields side by side. RunInfo
 * gathers the bridge's facts in one call, and the Show functions then render those facts without
 * asking the bridge themselves. A missing answer is mostly shown as text in its line and as null
 * in the document, so one failed read doesn't hide the others. The exit status is settled after
 * everything has been shown, except that a device that couldn't be chosen or opened ends the run
 * early.
 */
#include <cstdio>

#include "cli/bridge/bridge_facts.h"
#include "cli/steps/command_support.h"
#include "cli/commands/commands.h"
#include "cli/bridge/features.h"
#include "cli/bridge/host_view.h"
#include "cli/bridge/inquiry_text.h"
#include "cli/bridge/usb_ids.h"
#include "cli/steps/flash_protection.h"
#include "cli/bridge/mode_data_dump.h"
#include "cli/files/page_backup.h"
#include "cli/bridge/page_difference.h"
#include "cli/output/printable_text.h"
#include "platform/hex_text.h"
#include "ident/flash_preparation.h"

namespace qx::cli {
namespace {

using Source = ident::ChipIdentification::Source;

// The two SMART answers that have a meaning here; SmartText shows another value as a bare byte.
constexpr std::uint8_t SmartThresholdsNotExceeded = 0xC2;
constexpr std::uint8_t SmartThresholdExceeded = 0x2C;
// In this page a set bit means that the feature may be changed, not that it is off, so ShowPages
// reads it the opposite way from the other three.
constexpr int ChangeablePageControl = 1;

std::string Quoted(const std::string& text) { return "\"" + PrintableText(text) + "\""; }

// "19 (k713S; INQUIRY identifier "k713", revision text "k713S-B2")": the
// chip's name, then what told it.
std::string ChipText(const ident::ChipIdentification& chip) {
    // A code without a known name leaves out the name and its semicolon, and the text in
    // parentheses begins with what told the chip. The revision is added only when it took part in
    // the identification, which `revised` tells.
    std::string text = std::to_string(chip.code);
    if (chip.source == Source::None) return text + " (not identified)";
    const auto name = ident::ChipName(chip.code);
    text += " (" + (name ? std::string(*name) + "; " : std::string());
    text += chip.source == Source::InquiryIdentifier
                ? "INQUIRY identifier " + Quoted(chip.rowText)
                : "chip-ID query " + FlagByteText(chip.queryForm) + ", chip number " + Quoted(chip.rowText);
    if (chip.revised) text += ", revision text " + Quoted(*chip.revision);
    return text + ")";
}

// Null for None. A JSON string can't be made from a null pointer, so ShowIdentity tests for None
// before it calls this.
const char* SourceName(Source source) {
    switch (source) {
        case Source::InquiryIdentifier: return "inquiry_identifier";
        case Source::ChipIdQuery: return "chip_id_query";
        case Source::None: break;
    }
    return nullptr;
}

std::string SmartText(const std::optional<std::uint8_t>& smart) {
    if (!smart) return "not answered";
    if (*smart == SmartThresholdsNotExceeded) return "no threshold exceeded";
    if (*smart == SmartThresholdExceeded) return "a threshold is exceeded";
    return "answer " + FlagByteText(*smart);
}

// How the bridge names itself on SCSI and on USB: the INQUIRY answer the
// identification read, and the IDs discovery found.
void ShowNames(const BridgeFacts& facts, const ListedDevice& listed, Report& report) {
    nlohmann::json& document = report.Document();
    if (facts.chip.inquiryRead) {
        // The raw INQUIRY bytes mean something only when inquiryRead is set, so they are not
        // parsed otherwise.
        const InquiryStrings inquiry = ReadInquiryStrings(facts.chip.inquiry);
        report.Line("inquiry: vendor \"" + inquiry.vendor + "\", product \"" + inquiry.product + "\", revision \"" +
                    inquiry.revision + "\"");
        document["inquiry"] = {{"vendor", inquiry.vendor}, {"product", inquiry.product}, {"revision", inquiry.revision}};
    } else {
        report.Line("inquiry: not answered");
        document["inquiry"] = nullptr;
    }
    if (const std::optional<UsbIds> usb = UsbIdsOfInstanceId(listed.instanceId)) {
        report.Line("USB IDs: " + usb->vendorId + ":" + usb->productId);
        document["usb"] = {{"vendor_id", usb->vendorId}, {"product_id", usb->productId}};
    } else {
        report.Line("USB IDs: not known (the system names no USB device for it)");
        document["usb"] = nullptr;
    }
}

void ShowIdentity(const BridgeFacts& facts, Report& report) {
    nlohmann::json& document = report.Document();
    report.Line("chip: " + ChipText(facts.chip));
    document["chip_code"] = facts.chip.code;
    document["chip_name"] = ChipNameJson(facts.chip.code);
    // Null when nothing identified the chip, though chip_code is still written above; a script has
    // to look here before it relies on the code.
    document["chip_source"] = facts.chip.source == Source::None
                                  ? nlohmann::json(nullptr)
                                  : nlohmann::json{{"table", SourceName(facts.chip.source)},
                                                   {"row", facts.chip.rowText},
                                                   {"query_form", facts.chip.queryForm}};
    // This revision is a fact of its own, separate from the one ChipText quotes, so it can appear
    // on a chip line and here, or here alone.
    report.Line("chip revision: " + (facts.revision ? Quoted(*facts.revision) : std::string("not answered")));
    document["chip_revision"] = facts.revision ? nlohmann::json(*facts.revision) : nlohmann::json(nullptr);
    if (facts.bridgeInfo) {
        const bool extended = ident::IsExtendedBridgeInfo(*facts.bridgeInfo);
        report.Line("bridge information: " + FlagByteText(*facts.bridgeInfo) +
                    (extended ? " (extended bridge)" : " (not extended)"));
        document["bridge_info"] = *facts.bridgeInfo;
        document["extended"] = extended;
    } else {
        report.Line("bridge information: not answered");
        // Both keys are written as null, since "extended": false would claim an answer the bridge
        // never gave.
        document["bridge_info"] = nullptr;
        document["extended"] = nullptr;
    }
}

void ShowPorts(const BridgeFacts& facts, Report& report) {
    nlohmann::json ports = nlohmann::json::array();
    for (const PortFacts& port : facts.ports) {
        report.Line("port " + std::to_string(port.port) + ": " + Quoted(port.drive.model) + ", serial " +
                    Quoted(port.drive.serial) + ", firmware " + Quoted(port.drive.firmware) + ", SMART " +
                    SmartText(port.smart));
        // smart_ok has three states: null without an answer, true for 0xC2 and false for
        // everything else. An unknown answer is therefore false here while its line shows just the
        // byte; smart_status keeps the value that tells the two apart.
        ports.push_back({{"port", port.port},
                         {"model", port.drive.model},
                         {"serial", port.drive.serial},
                         {"firmware", port.drive.firmware},
                         {"smart_status", port.smart ? nlohmann::json(*port.smart) : nlohmann::json(nullptr)},
                         {"smart_ok", port.smart ? nlohmann::json(*port.smart == SmartThresholdsNotExceeded)
                                                 : nlohmann::json(nullptr)}});
    }
    report.Document()["ports"] = ports;
}

std::string JedecText(const std::array<std::uint8_t, 4>& id) {
    return platform::HexBytes(id.data(), id.size());
}

std::string FlashTypeText(const ident::FlashReading& flash) {
    // Must be tested first, because probe and opcodes carry no result while the type is undecided.
    if (!flash.decided) {
        return "undecided (only the 0xAB probes, which wake a flash from deep power-down and are not sent, could "
               "tell it)";
    }
    // Probe 0 means that no probe told the type. The two numbers in the text agree: -1 stored in
    // one byte is 0xFF.
    if (flash.probe == 0) return "-1, unknown (the JEDEC ID read was refused; the bridge would be told type 0xFF)";
    // Type 5 found by probe 1 reads "5 (probe 1, the JEDEC ID)", and by probe 2 "5 (probe 2)".
    std::string text = std::to_string(flash.opcodes.FlashType) + " (probe " + std::to_string(flash.probe) +
                       (flash.probe == 1 ? ", the JEDEC ID" : "") + ")";
    if (flash.unlessWakeProbe) text += ", unless an 0xAB probe, not sent, would match first";
    return text;
}

void ShowFlash(const std::optional<ident::FlashReading>& flash, Report& report) {
    // No reading at all differs from a reading that got no answer: the first gives a null "flash",
    // the second an object whose jedec_id is null.
    if (!flash) {
        report.Line("flash: not asked (only chips 4 and 18 have their flash prepared)");
        report.Document()["flash"] = nullptr;
        return;
    }
    report.Line("flash JEDEC ID: " + (flash->jedecId ? JedecText(*flash->jedecId) : std::string("not answered")));
    report.Line("flash type: " + FlashTypeText(*flash));
    nlohmann::json json = {
        {"jedec_id", flash->jedecId ? nlohmann::json(JedecText(*flash->jedecId)) : nlohmann::json(nullptr)},
        {"decided", flash->decided},
    };
    // Type, probe and opcodes are left out of an undecided reading, so a reader of the JSON must
    // check "decided" before it looks for them.
    if (flash->decided) {
        json["type"] = flash->opcodes.FlashType;
        json["probe"] = flash->probe;
        json["unless_wake_probe"] = flash->unlessWakeProbe;
        json["opcodes"] = {{"chip_erase", flash->opcodes.ChipEraseOpcode},
                           {"block_erase", flash->opcodes.BlockEraseOpcode},
                           {"program", flash->opcodes.ProgramOpcode}};
    }
    report.Document()["flash"] = json;
}

// One column per page control, one row per feature; the changeable column
// says whether the firmware lets the feature change.
std::string Row(const std::string& name, const std::array<std::string, 4>& cells) {
    char text[96];
    // The cells start at columns 12, 22, 34 and 44. The widths are minimums, so a longer cell
    // pushes the rest to the right, and the buffer cuts the line at 95 characters.
    std::snprintf(text, sizeof text, "%-12s%-10s%-12s%-10s%s", name.c_str(), cells[0].c_str(), cells[1].c_str(),
                  cells[2].c_str(), cells[3].c_str());
    std::string line = text;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Builds the page table from the top: one pass over the pages for the two heading rows, then one
// row per feature. The document gets the same data in two shapes, whole flag bytes by page and
// single states by feature.
void ShowPages(const BridgeFacts& facts, Report& report) {
    std::array<std::string, 4> names;
    std::array<std::string, 4> flags;
    nlohmann::json pages;
    for (int pageControl = 0; pageControl < 4; ++pageControl) {
        const auto& page = facts.pages[static_cast<std::size_t>(pageControl)];
        names[static_cast<std::size_t>(pageControl)] = PageControlName(pageControl);
        const std::string& problem = facts.pageProblems[static_cast<std::size_t>(pageControl)];
        // An empty page has two causes: with a problem text it was read but malformed, without one
        // the read failed.
        flags[static_cast<std::size_t>(pageControl)] = page ? FlagByteText(*page) : problem.empty() ? "failed" : "malformed";
        pages[PageControlName(pageControl)] = page ? nlohmann::json(*page) : nlohmann::json(nullptr);
        // The page_problems key comes into being with the first malformed page, and is absent when
        // there is none.
        if (!problem.empty()) report.Document()["page_problems"][PageControlName(pageControl)] = problem;
    }
    report.Line(Row("page", names));
    report.Line(Row("flags", flags));
    nlohmann::json features;
    for (const Feature& feature : Features) {
        std::array<std::string, 4> cells;
        nlohmann::json states;
        for (int pageControl = 0; pageControl < 4; ++pageControl) {
            const auto& page = facts.pages[static_cast<std::size_t>(pageControl)];
            // False for a missing page as well, so the tests below must look at the page first;
            // otherwise an unread page would show the feature as on.
            const bool bitSet = page && (*page & feature.disableFlag) != 0;
            std::string& cell = cells[static_cast<std::size_t>(pageControl)];
            if (!page) {
                cell = "-";
            } else if (pageControl == ChangeablePageControl) {
                cell = bitSet ? "yes" : "no";
            } else {
                cell = bitSet ? "off" : "on";
            }
            // Follows the cell: for a feature with bit 0x04, a byte of 0x05 gives false ("off") in
            // a value page but true ("yes") in the changeable one. With 0x01 the results are true
            // ("on") and false ("no").
            const nlohmann::json state = !page ? nlohmann::json(nullptr)
                                               : nlohmann::json(pageControl == ChangeablePageControl ? bitSet : !bitSet);
            states[pageControl == ChangeablePageControl ? "changeable" : PageControlName(pageControl)] = state;
        }
        report.Line(Row(feature.name, cells));
        features[feature.jsonName] = states;
    }
    report.Document()["pages"] = pages;
    report.Document()["features"] = features;
}

}  // namespace

ExitStatus RunInfo(const DeviceTable& devices, const Invocation& invocation, Report& report, FailureWatch& watch) {
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = ChooseAndShowDevice(devices, invocation.device, report, status);
    if (!index) return status;
    const ProtectionRecords records(invocation.recordDirectory);
    // Shown before the bridge is asked anything further, so a recorded protection is told even
    // when the device then can't be opened.
    ShowRecordedProtection({records, devices.Listed(*index).instanceId, devices.Listed(*index).usbPort}, report);
    const device::TDeviceEntry& entry = devices.Entry(*index);
    // The bridge's answers are all taken from this one result. The failures of the identification
    // and of the current page are kept in it separately, which lets the code below report each
    // with its own cause after the watch has moved on.
    const BridgeFacts facts = GatherBridgeFacts(entry, watch);
    if (const std::optional<ExitStatus> unopened = FailIfNotOpened(facts.identificationFailure, report)) {
        return *unopened;
    }
    ShowNames(facts, devices.Listed(*index), report);
    ShowIdentity(facts, report);
    ShowFlash(facts.flash, report);
    ShowPorts(facts, report);
    ShowPages(facts, report);
    // Both pages must have been read for a comparison. In SCSI terms page control 0 is the current
    // values and 3 the saved ones.
    if (facts.pages[0] && facts.pages[3]) WarnPagesDiffer(*facts.pages[0], *facts.pages[3], report);
    ShowHostView(devices.Listed(*index), facts.pages[3], true, report);
    // Indexing creates "hex" and an entry for each page, so the key exists only when the dump was
    // asked for.
    if (invocation.hex) {
        for (int pageControl = 0; pageControl < 4; ++pageControl) {
            ShowModeData(PageControlName(pageControl), facts.pageReads[static_cast<std::size_t>(pageControl)], report,
                         report.Document()["hex"][PageControlName(pageControl)]);
        }
    }
    // Without the chip or the current page the output says nothing to rely
    // on; the other reads' failures show in their own fields.
    if (!facts.chip.inquiryRead) {
        // One failure decides the exit status, and the identification comes first; the page
        // failure is given as a warning so that it isn't lost.
        if (!facts.pages[0]) {
            report.Warn("page_read_failed", "reading the current page failed" +
                        (facts.currentPageFailure ? ": " + DescribeFailure(*facts.currentPageFailure) : std::string()));
        }
        return FailCommand("identifying the chip failed", facts.identificationFailure, "",
                           report);
    }
    // A malformed page fails the command whichever of the four it is, and the first in page order
    // is named. A page 1, 2 or 3 whose read merely failed doesn't count here: its cell is "-" and
    // the run can still end as done.
    for (const std::string& problem : facts.pageProblems) {
        if (!problem.empty()) return report.Fail(ExitStatus::DeviceFailed, selection::MalformedPageText(problem));
    }
    if (!facts.pages[0]) {
        return FailCommand("reading the current page failed", facts.currentPageFailure, "",
                           report);
    }
    return ExitStatus::Done;
}

}  // namespace qx::cli
