// The turn on the bridges: both names, global first, held together; a wait
// bounded in time and ended early on request; half a turn never kept.

#include <gtest/gtest.h>

#include "platform/bridge_turn.h"
#include "support/sim_fixture.h"

namespace qx::platform {
namespace {

const std::string NoDevices = R"({"bridges": {}, "devices": []})";

TEST(BridgeTurn, HoldsBothNamesUntilItEnds) {
    testing::SimulatedPc pc(NoDevices);
    {
        const BridgeTurn turn(1000);
        EXPECT_TRUE(turn.Held());
        EXPECT_EQ(pc->OwnedMutexNames(), (std::vector<std::string>{GlobalTurnMutexName, LocalTurnMutexName}));
    }
    EXPECT_FALSE(pc->AnyMutexOwned());
}

// Another program holds one name: the wait is bounded, a stop asked for ends
// it at the next step, and a name already taken is given back.
TEST(BridgeTurn, AWaitEndsAtItsBoundOrWhenToldToStop) {
    const struct {
        const char* name;
        const char* heldElsewhere;
        std::uint64_t heldForMs;
        int stepsBeforeStop;  // -1: never stopped
        TurnOutcome outcome;
        std::uint64_t waitedMs;
        int toldWaiting;
    } cases[] = {
        {"global held for good", GlobalTurnMutexName, sim::SimPc::HeldForGood, -1, TurnOutcome::Busy, 5000, 1},
        {"local held for good: global given back", LocalTurnMutexName, sim::SimPc::HeldForGood, -1, TurnOutcome::Busy,
         5000, 1},
        {"let go within the bound", LocalTurnMutexName, 1250, -1, TurnOutcome::Held, 1250, 1},
        {"stopped after three steps", GlobalTurnMutexName, sim::SimPc::HeldForGood, 3, TurnOutcome::Stopped, 300, 1},
        {"free at once: nothing told", GlobalTurnMutexName, 0, -1, TurnOutcome::Held, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::SimulatedPc pc(NoDevices);
        pc->HoldMutexElsewhere(c.heldElsewhere, c.heldForMs);
        int steps = 0, toldWaiting = 0;
        const TurnWaiting waiting{[&] { ++toldWaiting; },
                                  [&] { return c.stepsBeforeStop < 0 || ++steps < c.stepsBeforeStop; }};
        {
            const BridgeTurn turn(5000, waiting);
            EXPECT_EQ(turn.Outcome(), c.outcome);
            EXPECT_EQ(pc->ClockMs(), c.waitedMs);
            EXPECT_EQ(toldWaiting, c.toldWaiting);
            if (c.outcome != TurnOutcome::Held) {
                EXPECT_EQ(turn.NameNotHeld(), c.heldElsewhere);
                EXPECT_FALSE(pc->AnyMutexOwned());
            }
        }
        EXPECT_FALSE(pc->AnyMutexOwned());
    }
}

TEST(BridgeTurn, TellsOfANameItsLastOwnerAbandoned) {
    testing::SimulatedPc pc(NoDevices);
    pc->HoldMutexElsewhere(GlobalTurnMutexName, 0, /*abandoned=*/true);
    const BridgeTurn turn(1000);
    EXPECT_TRUE(turn.Held());
    EXPECT_TRUE(turn.TookAbandoned());
}

TEST(BridgeTurn, ANameThatCannotBeOpenedOrCreatedIsUnavailable) {
    for (const char* refused : {GlobalTurnMutexName, LocalTurnMutexName}) {
        SCOPED_TRACE(refused);
        testing::SimulatedPc pc(NoDevices);
        pc->RefuseMutex(refused);
        const BridgeTurn turn(1000);
        EXPECT_EQ(turn.Outcome(), TurnOutcome::Unavailable);
        EXPECT_EQ(turn.NameNotHeld(), refused);
        EXPECT_FALSE(pc->AnyMutexOwned());
    }
}

}  // namespace
}  // namespace qx::platform
