// The record of a released flash is believed only as the tool wrote it and
// only from a directory no one else may write in: a file that is no record,
// a link in its place, or a directory that fails the trust test is reported
// and never taken for a status to write.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/files/protection_record.h"
#include "run_tool.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qx::cli {
namespace {

// Writes, finds, loads and removes records in scratch directories through ProtectionRecords and
// checks what comes back. Write and Remove answer with a text that is empty on success; a lookup
// answers with a record, with a problem, or with neither when there is simply nothing there. The
// tests hold these three outcomes apart, since a problem must not pass for an absent record. They
// first spoil the file in a good directory, then, on systems other than Windows, the directory
// around a good file.
const std::string Bridge = "usb\\vid_2f1a&pid_0713\\ab12cd34ef01";
// The hand-written JSON further down repeats these values, so a change here has to be made there
// too, or those records would be wrong in more than the one way their names tell.
const RecordedFlash Flash{Bridge, "", 4, {0xC2, 0x20, 0x15}, 7};

// A directory of the test's own, not there yet.
std::string FreshDirectory() {
    // Clears what an earlier run left. The test of untrusted directories calls this again while it
    // still uses the first result, so it relies on ScratchFile giving a new path at each call;
    // with the same path the record to copy would be deleted.
    const std::string directory = testing::ScratchFile("records");
    std::filesystem::remove_all(directory);
    return directory;
}

// Takes the file name from NameOf, so the tests put their files exactly where Find looks for that
// bridge.
std::string RecordPath(const std::string& directory, const std::string& instanceId) {
    return (std::filesystem::path(directory) / ProtectionRecords::NameOf(instanceId)).string();
}

// Takes a short and a very long instance ID through the whole life of a record: write, find,
// compare, remove. Nothing may be left in the directory afterwards.
TEST(ProtectionRecord, WrittenFoundAndRemovedForOneBridgeOnly) {
    // A serial long enough to have made the old hex-of-the-ID names too long.
    const RecordedFlash longSerial{"usb\\vid_2f1a&pid_0713\\" + std::string(120, 'a'), "2-1.4", 18,
                                   {0xC2, 0x22, 0x10}, 7};
    for (const RecordedFlash& flash : {Flash, longSerial}) {
        SCOPED_TRACE(flash.instanceId);
        const std::string directory = FreshDirectory();
        const ProtectionRecords records(directory);
        const std::string written = records.Write(flash, 0x1C);
        // Has to come before the ASSERT, which would count the refusal as a failure. GTEST_SKIP
        // leaves the whole test, so a flash still to come is not tried either.
        if (testing::RefusedForItsOwner(written)) GTEST_SKIP() << written;
        ASSERT_EQ(written, "");
        // The name has one length whatever the ID: 11 characters for "flash-.json" and 64 between
        // them, 75 in all, also for the serial of 120 characters.
        EXPECT_EQ(ProtectionRecords::NameOf(flash.instanceId).size(), std::string("flash-.json").size() + 64);
        const RecordLookup found = records.Find(flash.instanceId);
        ASSERT_TRUE(found.record) << found.problem;
        EXPECT_EQ(found.problem, "");
        EXPECT_EQ(found.record->statusFound, 0x1C);
        EXPECT_EQ(found.record->flash.usbPort, flash.usbPort);
        EXPECT_EQ(found.record->flash.chipCode, flash.chipCode);
        EXPECT_EQ(found.record->flash.jedecId, flash.jedecId);
        EXPECT_EQ(found.record->flash.flashType, flash.flashType);
        // The time differs from run to run, so only its length is compared, 20 characters in this
        // form.
        EXPECT_EQ(found.record->releasedAt.size(), std::string("2026-12-17T00:41:07Z").size());
        EXPECT_FALSE(found.record->toolVersion.empty());
        // An ID that is longer by one character is another bridge and must not find this record.
        EXPECT_FALSE(records.Find(flash.instanceId + "0").record);
        EXPECT_EQ(ProtectionRecords::Remove(*found.record), "");
        EXPECT_FALSE(records.Find(flash.instanceId).record);
        EXPECT_TRUE(std::filesystem::is_empty(directory)) << "a temporary was left";
#ifndef _WIN32
        // Write made this directory itself, and has to leave it open to its owner alone (0700).
        // The mask drops the special bits, such as set-group-ID, that a parent directory may pass
        // on.
        EXPECT_EQ(std::filesystem::status(directory).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
#endif
    }
}

// A machine where the tool never kept a record (on a fresh system even the
// folders on the way may be missing) has none to put back and nothing to
// distrust: a write goes on.
TEST(ProtectionRecord, AMissingDirectoryHoldsNoneAndRefusesNothing) {
    const std::string directory = FreshDirectory();
    // First only the last directory is missing, then several levels above it as well.
    for (const std::string& missing : {directory, directory + "/var/lib/qxbridge"}) {
        SCOPED_TRACE(missing);
        const RecordLookup found = ProtectionRecords(missing).Find(Bridge);
        EXPECT_FALSE(found.record);
        EXPECT_EQ(found.problem, "");
    }
}

TEST(ProtectionRecord, WhatIsNoRecordIsReportedNotRead) {
    const std::string directory = FreshDirectory();
    const ProtectionRecords records(directory);
    // Written for the sake of the directory, which Write makes in a form that Find accepts; the
    // record itself is replaced in the loop. So what Find reports below is about the file.
    const std::string written = records.Write(Flash, 0x1C);
    if (testing::RefusedForItsOwner(written)) GTEST_SKIP() << written;
    ASSERT_EQ(written, "");
    const std::string path = RecordPath(directory, Bridge);
    // In a raw string both backslashes stay, and the JSON parser reads them as one, which gives
    // the same ID as Bridge.
    const std::string id = R"("usb\\vid_2f1a&pid_0713\\ab12cd34ef01")";
    const std::string rest = R"(, "usb_port": null, "chip_code": 4, "jedec_id": "C2 20 15", "flash_type": 7, )"
                             R"("released_at": "2026-12-17T00:41:07Z", "tool_version": "1.0.0")";
    // Apart from the garbage, the directory and the link, a row is a record with one thing wrong.
    // The status 28 is the 0x1C written above, and 300 does not fit in a byte. The row that is too
    // large has its proper fields and 5000 characters of padding, so the fields give no reason to
    // refuse it.
    const struct {
        const char* name;
        std::string text;  // empty: a link in the record's place; "/": a directory
    } cases[] = {
        {"not JSON", "garbage"},
        {"a status beyond a byte", R"({"instance_id": )" + id + R"(, "status_found": 300)" + rest + "}"},
        {"an instance ID that is no text", R"({"instance_id": 5, "status_found": 28)" + rest + "}"},
        {"a time that is no text", R"({"instance_id": )" + id + R"(, "status_found": 28, "usb_port": null, )"
                                   R"("chip_code": 4, "jedec_id": "C2 20 15", "flash_type": 7, "released_at": [], )"
                                   R"("tool_version": "1.0.0"})"},
        {"no JEDEC ID", R"({"instance_id": )" + id + R"(, "status_found": 28, "usb_port": null, "chip_code": 4, )"
                        R"("flash_type": 7, "released_at": "2026-12-17T00:41:07Z", "tool_version": "1.0.0"})"},
        {"another bridge's record", R"({"instance_id": "usb\\vid_0000", "status_found": 28)" + rest + "}"},
        {"larger than a record", R"({"instance_id": )" + id + R"(, "status_found": 28)" + rest + ", \"pad\": \"" +
                                     std::string(5000, 'x') + "\"}"},
        {"a directory", "/"},
#ifndef _WIN32
        {"a link", ""},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all rather than remove, because a row may leave a directory here; a link is
        // removed itself, not what it points to.
        std::filesystem::remove_all(path);
        if (c.text.empty()) {
            // The test puts nothing at the link's target, so a lookup that followed the link could
            // take the record for absent and report no problem.
            std::filesystem::create_symlink(testing::ScratchFile("elsewhere"), path);
        } else if (c.text == "/") {
            std::filesystem::create_directory(path);
        } else {
            testing::WriteText(path, c.text);
        }
        const RecordLookup found = records.Find(Bridge);
        EXPECT_FALSE(found.record);
        // The problem has to name the file, so that the user can find it; an empty one would mean
        // that there is no record.
        EXPECT_NE(found.problem.find(path), std::string::npos) << found.problem;
    }
}

TEST(ProtectionRecord, ARecordThatCannotBeWrittenLeavesNothing) {
    const std::string directory = FreshDirectory();
    const ProtectionRecords records(directory);
    // A directory with something in it stands where the record should go, and a file cannot take
    // its place, so the write has to fail.
    std::filesystem::create_directories(RecordPath(directory, Bridge) + "/inside");
    EXPECT_NE(records.Write(Flash, 0x1C), "");
    // Counts only the top level: the blocking directory is the one entry allowed, and a temporary
    // file left behind would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()), 1);
}

#ifndef _WIN32
// Made by a run killed while it wrote: an old one goes with the next write, a
// fresh one (a write under way) stays.
TEST(ProtectionRecord, StaleTemporariesAreRemoved) {
    const std::string directory = FreshDirectory();
    std::filesystem::create_directory(directory);
    // Set explicitly, because under a umask that lets the group write, the new directory would be
    // refused and the write below would fail.
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all);
    const std::string stale = directory + "/.partial-1";
    const std::string fresh = directory + "/.partial-2";
    testing::WriteText(stale, "{");
    testing::WriteText(fresh, "{");
    // The two files differ in nothing but their number and age, so it is the hour that has to
    // decide which one goes.
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_EQ(ProtectionRecords(directory).Write(Flash, 0x1C), "");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

// Each directory a record must not be believed from: neither read nor written.
TEST(ProtectionRecord, AnUntrustedDirectoryKeepsNoneAndGivesNone) {
    // A real record from a directory that passes the test. The rows copy it or link to it, so only
    // the directory can be the reason for a refusal.
    const std::string real = FreshDirectory();
    ASSERT_EQ(ProtectionRecords(real).Write(Flash, 0x1C), "");
    const std::string forged = RecordPath(real, Bridge);
    const struct {
        const char* name;
        // Called in the loop, so a directory is made just before its row is checked. An empty
        // result means that the row cannot be set up here and is skipped.
        std::function<std::string()> make;  // the directory, with the forged record in it
        const char* why;
    } cases[] = {
        {"others may write in it",
         [&] {
             const std::string d = FreshDirectory();
             std::filesystem::create_directory(d);
             std::filesystem::copy_file(forged, RecordPath(d, Bridge));
             std::filesystem::permissions(d, std::filesystem::perms::all);
             return d;
         },
         "others may write in the directory"},
        {"its group may write in it",
         [&] {
             const std::string d = FreshDirectory();
             std::filesystem::create_directory(d);
             std::filesystem::copy_file(forged, RecordPath(d, Bridge));
             // Mode 0720: the group may write and others may not, and the message is the same as
             // for a directory open to everyone.
             std::filesystem::permissions(d, std::filesystem::perms::owner_all | std::filesystem::perms::group_write);
             return d;
         },
         "others may write in the directory"},
        {"another user's",
         [&] {
             // std::string() and not "", since both returns of the lambda must have the same type
             // for it to be deduced.
             if (::geteuid() != 0) return std::string();  // only root gives a directory away
             const std::string d = FreshDirectory();
             std::filesystem::create_directory(d);
             std::filesystem::copy_file(forged, RecordPath(d, Bridge));
             // Mode 0700 leaves the owner as the only thing wrong; root then gives the directory
             // to the user ID one above its own.
             std::filesystem::permissions(d, std::filesystem::perms::owner_all);
             EXPECT_EQ(::chown(d.c_str(), ::geteuid() + 1, ::getegid()), 0);
             return d;
         },
         "belongs to another user"},
        {"a link to a trusted directory",
         [&] {
             const std::string d = FreshDirectory();
             std::filesystem::create_directory_symlink(real, d);
             return d;
         },
         "no directory reached without a link"},
        {"a link on the way",
         [&] {
             const std::string above = FreshDirectory();
             // Here the last part is a true directory and the link stands before it: with real at
             // /t/r, the new link leads to /t and the path given is the link followed by /r.
             // Looking only at the last part would miss it.
             std::filesystem::create_directory_symlink(std::filesystem::path(real).parent_path(), above);
             return above + "/" + std::filesystem::path(real).filename().string();
         },
         "no directory reached without a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = c.make();
        if (directory.empty()) continue;
        const ProtectionRecords records(directory);
        const RecordLookup found = records.Find(Bridge);
        EXPECT_FALSE(found.record);
        EXPECT_NE(found.problem.find(c.why), std::string::npos) << found.problem;
        EXPECT_NE(found.problem.find(directory), std::string::npos) << found.problem;
        // Writing has to be refused as well, not only reading.
        EXPECT_NE(records.Write(Flash, 0x1C), "");
        // Load is given the file's path directly, without a search by ID, and has to refuse the
        // record just as Find does.
        const RecordLookup named = ProtectionRecords::Load(directory + "/" + ProtectionRecords::NameOf(Bridge));
        EXPECT_FALSE(named.record);
        EXPECT_NE(named.problem, "");
    }
}
#endif

}  // namespace
}  // namespace qx::cli
