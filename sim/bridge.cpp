/*
 * Decides how the simulated bridge reacts to a command, before and around the firmware's own
 * answer. Execute() first lets the scenario impose a time-out or refusal, then dispatches on the
 * opcode, may turn a good reply into a late failure, and finally adds the delay. Counters and page
 * values persist between commands, so the same CDB can be answered differently the next time.
 */
#include "sim/bridge.h"

#include <algorithm>

namespace qx::sim {

// The size test must come first, as std::equal reads prefix.size() bytes of `cdb`. An empty prefix
// matches every command.
bool StartsWith(const Bytes& cdb, const Bytes& prefix) {
    return prefix.size() <= cdb.size() && std::equal(prefix.begin(), prefix.end(), cdb.begin());
}

bool StartsWithAny(const Bytes& cdb, const std::vector<Bytes>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const Bytes& prefix) { return StartsWith(cdb, prefix); });
}

namespace {

// Counts `cdb` against every prefix of `counted` it starts with (`seen` keeps
// the counts); true when it is among the first `count` of one of them.
bool AmongTheFirst(const Bytes& cdb, const std::vector<CountedPrefix>& counted, std::vector<int>& seen) {
    bool among = false;
    for (std::size_t i = 0; i < counted.size(); ++i) {
        // The increment stands left of the || so that it runs for each matching prefix, even once
        // `among` is true. With a count of 2, the first two matches give true and the third false.
        if (StartsWith(cdb, counted[i].prefix)) among = ++seen[i] <= counted[i].count || among;
    }
    return among;
}

}  // namespace

Bridge::Bridge(BridgeSpec description)
    : spec_(std::move(description)),
      timeoutFirstSeen_(spec_.timeoutFirst.size(), 0),
      rejectFirstSeen_(spec_.rejectFirst.size(), 0) {
    if (spec_.configPage) {
        const ConfigPageSpec& page = *spec_.configPage;
        page_ = ConfigPageState{page.current,    page.saved,        page.defaults,  page.changeable,
                                page.parameters, page.keepLockedBits, page.replyHead, page.ignoreSave};
    }
    if (spec_.flash) flash_.status = spec_.flash->status;
}

void Bridge::RestorePage(std::uint8_t current, std::uint8_t saved, const std::array<std::uint8_t, 5>& parameters) {
    if (!page_) return;
    page_->current = current;
    page_->saved = saved;
    page_->parameters = parameters;
}

// The flash state and the scenario's counters carry on across a restart, so commands seen before
// it still count.
void Bridge::Restart() {
    vendorMode_ = false;
    if (page_) page_->current = page_->saved;
}

std::optional<Reply> Bridge::ScenarioOutcome(const Bytes& cdb) {
    ++commandsSeen_;
    // With hangAfter at 3, commands 1 to 3 pass this test and the fourth and later ones time out.
    if (spec_.hangAfter && commandsSeen_ > *spec_.hangAfter) return Reply{CommandStatus::Timeout, {}};
    // `timeout` wins without using up a count.
    if (StartsWithAny(cdb, spec_.timeout)) return Reply{CommandStatus::Timeout, {}};
    if (AmongTheFirst(cdb, spec_.timeoutFirst, timeoutFirstSeen_)) return Reply{CommandStatus::Timeout, {}};
    // Evaluated before `reject` is looked at, so a command matching both still uses up a count. A
    // command that timed out above never gets here and uses none.
    const bool refusedFirst = AmongTheFirst(cdb, spec_.rejectFirst, rejectFirstSeen_);
    if (refusedFirst || StartsWithAny(cdb, spec_.reject)) return Check(InvalidOpcode);
    return std::nullopt;
}

Reply Bridge::Execute(const Command& command) {
    Reply reply = Respond(command);
    reply.answerDelayMs = AnswerDelayMs(command.cdb);
    return reply;
}

std::uint32_t Bridge::AnswerDelayMs(const Bytes& cdb) const {
    std::uint32_t delayMs = 0;
    for (const auto& [prefix, ms] : spec_.slow) {
        if (StartsWithAny(cdb, {prefix})) delayMs = ms;
    }
    return delayMs;
}

Reply Bridge::Respond(const Command& command) {
    // An empty CDB is refused before the scenario is asked, so it counts towards nothing, and
    // Answer() can read byte 0.
    if (command.cdb.empty()) return Check(InvalidOpcode);
    if (std::optional<Reply> decided = ScenarioOutcome(command.cdb)) return *decided;
    return Answered(command);
}

Reply Bridge::Answered(const Command& command) {
    Reply reply = Answer(command);
    // A reply that already failed keeps its own status and sense; only a good one is turned into a
    // failure.
    if (reply.status != CommandStatus::Good || !StartsWithAny(command.cdb, spec_.failAfterData)) return reply;
    // Firmware that reports an error after its data phase: the data has
    // moved, and whatever the command did stays done.
    Reply failed = Check(InvalidFieldInCdb);
    failed.data = std::move(reply.data);
    failed.afterDataPhase = true;
    return failed;
}

Reply Bridge::Answer(const Command& command) {
    switch (command.cdb[0]) {
        case 0xFF:
            return AnswerVendor(command);
        case 0xFE:
        case 0xE0:
            return AnswerChipIdQuery(command);
        case 0xDF:
            return AnswerAta(command);
        default:
            return AnswerStandard(command);
    }
}

}  // namespace qx::sim
