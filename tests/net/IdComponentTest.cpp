/*
 * Checks two jobs of TIdComponent: a program-wide count of live instances that makes and frees the
 * socket stack through replaceable hooks, and the reporting of status texts and work progress
 * through callbacks. The count and the hooks are global, so the fixture demands a count of zero,
 * installs StackHookLog and puts the former hooks back. Work is counted apart for reading and
 * writing: a phase begins, amounts are added and the phase ends, with nested phases sharing one
 * running total. WorkLog turns these events into text so their order can be compared, and a relay
 * can send them to another component.
 */
#include "net/IdComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records the calls the socket layer's hooks would receive.
struct StackHookLog {
    // The counters are static because the hooks are static functions with no object to write to,
    // so SetUp has to reset them for each test.
    static inline int Created = 0;
    static inline int Freed = 0;
    static inline bool FailCreate = false;

    static void Create() {
        // The throw comes before the count, so Created holds only the creations that succeeded.
        if (FailCreate) {
            throw std::runtime_error("socket library cannot be started");
        }
        ++Created;
    }
    static void Free() { ++Freed; }
};

class IdComponentCounter : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks act when the count leaves zero or returns to it, so an instance still alive
        // here would keep Create from being called.
        ASSERT_EQ(LiveComponentCount(), 0);
        StackHookLog::Created = 0;
        StackHookLog::Freed = 0;
        StackHookLog::FailCreate = false;
        // The current hooks have to be read before the next line replaces them.
        FSavedHooks = StackLifetimeHooks();
        SetStackLifetimeHooks({&StackHookLog::Create, &StackHookLog::Free});
    }
    // The socket layer's hooks, when linked into the same test program, come back.
    void TearDown() override { SetStackLifetimeHooks(FSavedHooks); }

private:
    TIdStackLifetimeHooks FSavedHooks;
};

TEST_F(IdComponentCounter, FirstInstanceMakesTheStackAndLastFreesIt) {
    auto first = std::make_unique<TIdComponent>();
    EXPECT_EQ(StackHookLog::Created, 1);
    auto second = std::make_unique<TIdComponent>(first.get());
    EXPECT_EQ(StackHookLog::Created, 1);
    EXPECT_EQ(LiveComponentCount(), 2);

    // The second component was constructed with the first, yet it lives on without it. The stack
    // follows the number of live instances and not the order in which they were made.
    first.reset();
    EXPECT_EQ(StackHookLog::Freed, 0);
    second.reset();
    EXPECT_EQ(StackHookLog::Freed, 1);
    EXPECT_EQ(LiveComponentCount(), 0);

    // The count had returned to zero, so this instance is a first one again and makes the stack a
    // second time.
    TIdComponent again;
    EXPECT_EQ(StackHookLog::Created, 2);
}

TEST_F(IdComponentCounter, FailingStackCreationPropagatesAndLeavesTheCountUnchanged) {
    StackHookLog::FailCreate = true;
    // A constructor that throws gets no destructor call, so it must itself leave the count as it
    // was. Otherwise the next instance would not count as the first.
    EXPECT_THROW(TIdComponent(), std::runtime_error);
    EXPECT_EQ(LiveComponentCount(), 0);
    EXPECT_EQ(StackHookLog::Freed, 0);

    // The next instance is again the first and tries to make the stack.
    StackHookLog::FailCreate = false;
    {
        TIdComponent component;
        EXPECT_EQ(StackHookLog::Created, 1);
        EXPECT_EQ(LiveComponentCount(), 1);
    }
    EXPECT_EQ(StackHookLog::Freed, 1);
}

TEST(IdComponent, CountsWithoutHooks) {
    // This test runs without the fixture, so it compares with the count it found and does not
    // assume zero.
    int before = LiveComponentCount();
    {
        TIdComponent a;
        TIdComponent b;
        EXPECT_EQ(LiveComponentCount(), before + 2);
    }
    EXPECT_EQ(LiveComponentCount(), before);
}

TEST(IdComponent, ReportStatusFormatsTheFixedText) {
    struct Case {
        TIdStatus status;
        std::vector<std::string> args;
        const char* expected;
    };
    // The first five states have a fixed text, two of them with a place for the argument. The
    // others pass their argument through, and a status text without one becomes empty.
    const Case cases[] = {
        {TIdStatus::hsResolving, {"mail.example.com"}, "Resolving hostname mail.example.com."},
        {TIdStatus::hsConnecting, {"127.0.0.1"}, "Connecting to 127.0.0.1."},
        {TIdStatus::hsConnected, {}, "Connected."},
        {TIdStatus::hsDisconnecting, {}, "Disconnecting."},
        {TIdStatus::hsDisconnected, {}, "Disconnected."},
        {TIdStatus::hsStatusText, {"any text"}, "any text"},
        {TIdStatus::hsStatusText, {}, ""},
        {TIdStatus::ftpTransfer, {"t"}, "t"},
        {TIdStatus::ftpReady, {"r"}, "r"},
        {TIdStatus::ftpAborted, {"a"}, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        TIdComponent component;
        std::vector<std::string> texts;
        component.OnStatus = [&](TIdComponent* sender, TIdStatus status, const std::string& text) {
            EXPECT_EQ(sender, &component);
            EXPECT_EQ(status, c.status);
            texts.push_back(text);
        };
        // Both forms of the call are used, since a status without arguments may leave the list
        // out.
        if (c.args.empty()) {
            component.ReportStatus(c.status);
        } else {
            component.ReportStatus(c.status, {c.args[0]});
        }
        EXPECT_EQ(texts, std::vector<std::string>{c.expected});
    }
}

TEST(IdComponent, ReportStatusWithoutHandlerDoesNothing) {
    TIdComponent component;
    // An unset std::function would throw when called, so the component has to test for a handler
    // first.
    EXPECT_NO_THROW(component.ReportStatus(TIdStatus::hsResolving, {"host"}));
}

// Records work events as text, e.g. "begin write 100", "work write 30", "end write".
class WorkLog {
public:
    // The three handlers hold this log's address, so the log must stay in place for as long as the
    // component reports work.
    explicit WorkLog(TIdComponent& component) {
        component.OnWorkBegin = [this](TIdComponent*, TWorkMode mode, int64_t max) {
            FEvents.push_back("begin " + Mode(mode) + " " + std::to_string(max));
        };
        // The count handed over is the running total of the phase and not the amount just added:
        // adding 30 and then 20 gives "work write 30" and "work write 50".
        component.OnWork = [this](TIdComponent*, TWorkMode mode, int64_t count) {
            FEvents.push_back("work " + Mode(mode) + " " + std::to_string(count));
        };
        component.OnWorkEnd = [this](TIdComponent*, TWorkMode mode) {
            FEvents.push_back("end " + Mode(mode));
        };
    }
    const std::vector<std::string>& Events() const { return FEvents; }

private:
    static std::string Mode(TWorkMode mode) { return mode == TWorkMode::wmRead ? "read" : "write"; }
    std::vector<std::string> FEvents;
};

TEST(IdComponent, WorkStartsAtZero) {
    TIdComponent component;
    for (auto mode : {TWorkMode::wmRead, TWorkMode::wmWrite}) {
        EXPECT_EQ(component.WorkState(mode).Level, 0);
        EXPECT_EQ(component.WorkState(mode).Maximum, 0);
        EXPECT_EQ(component.WorkState(mode).Done, 0);
    }
    EXPECT_EQ(component.WorkRelay(), nullptr);
}

TEST(IdComponent, NestedWorkReportsRunningTotalsAndOnlyOutermostBeginAndEnd) {
    TIdComponent component;
    WorkLog log(component);
    component.AddWork(TWorkMode::wmWrite, 5); // no work begun: dropped
    component.BeginWorkPhase(TWorkMode::wmWrite, 100);
    component.AddWork(TWorkMode::wmWrite, 30);
    component.AddWork(TWorkMode::wmWrite, 20);
    // The inner phase fires no begin event, and its maximum of 7 does not replace 100. The total
    // also goes on, so the next amount of 1 gives 51.
    component.BeginWorkPhase(TWorkMode::wmWrite, 7);
    component.AddWork(TWorkMode::wmWrite, 1);
    component.EndWorkPhase(TWorkMode::wmWrite);
    EXPECT_EQ(component.WorkState(TWorkMode::wmWrite).Maximum, 100);
    component.EndWorkPhase(TWorkMode::wmWrite);
    // The outermost phase has ended, so this amount is dropped just like the one before the first
    // begin.
    component.AddWork(TWorkMode::wmWrite, 9);
    EXPECT_EQ(log.Events(),
              (std::vector<std::string>{"begin write 100", "work write 30", "work write 50",
                                        "work write 51", "end write"}));
}

TEST(IdComponent, ReadAndWriteAreCountedSeparately) {
    TIdComponent component;
    WorkLog log(component);
    component.BeginWorkPhase(TWorkMode::wmRead, 0);
    component.BeginWorkPhase(TWorkMode::wmWrite, 10);
    component.AddWork(TWorkMode::wmRead, 3);
    component.AddWork(TWorkMode::wmWrite, 4);
    component.EndWorkPhase(TWorkMode::wmRead);
    // Ending the read phase leaves the write phase open with its total of 4, so this amount brings
    // it to 8.
    component.AddWork(TWorkMode::wmWrite, 4);
    component.EndWorkPhase(TWorkMode::wmWrite);
    EXPECT_EQ(log.Events(),
              (std::vector<std::string>{"begin read 0", "begin write 10", "work read 3",
                                        "work write 4", "end read", "work write 8", "end write"}));
}

TEST(IdComponent, NewOutermostWorkStartsCountingAgain) {
    TIdComponent component;
    WorkLog log(component);
    // The second pass must report 2 again and not 4, because an outermost begin clears the total
    // of the phase before it.
    for (int i = 0; i < 2; ++i) {
        component.BeginWorkPhase(TWorkMode::wmRead, 2);
        component.AddWork(TWorkMode::wmRead, 2);
        component.EndWorkPhase(TWorkMode::wmRead);
    }
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"begin read 2", "work read 2", "end read",
                                                      "begin read 2", "work read 2", "end read"}));
}

TEST(IdComponent, WorkCountsBeyond32Bits) {
    TIdComponent component;
    WorkLog log(component);
    // This is 3221225472, already above the largest signed 32-bit number, and twice as much is
    // above the unsigned one too.
    const int64_t large = int64_t{3} << 30;
    component.BeginWorkPhase(TWorkMode::wmWrite, 2 * large);
    component.AddWork(TWorkMode::wmWrite, large);
    component.AddWork(TWorkMode::wmWrite, large);
    EXPECT_EQ(log.Events().back(), "work write " + std::to_string(2 * large));
}

TEST(IdComponent, RelayReceivesTheWorkAndNothingIsCountedHere) {
    TIdComponent connection;
    TIdComponent handler(&connection);
    WorkLog relayed(connection);
    WorkLog own(handler);
    handler.SetWorkRelay(&connection);
    // The call is passed on whole, so the connection opens the phase and fires the events while
    // the handler's own level stays at 0.
    handler.BeginWorkPhase(TWorkMode::wmRead, 42);
    handler.AddWork(TWorkMode::wmRead, 6);
    handler.EndWorkPhase(TWorkMode::wmRead);
    EXPECT_TRUE(own.Events().empty());
    EXPECT_EQ(handler.WorkState(TWorkMode::wmRead).Level, 0);
    EXPECT_EQ(relayed.Events(),
              (std::vector<std::string>{"begin read 42", "work read 6", "end read"}));
}

TEST(IdComponent, EndWithoutBeginDoesNotStopLaterCounting) {
    // Work begun through a relay and ended after the relay was cleared.
    TIdComponent connection;
    TIdComponent handler;
    WorkLog own(handler);
    handler.SetWorkRelay(&connection);
    handler.BeginWorkPhase(TWorkMode::wmRead, 1);
    handler.SetWorkRelay(nullptr);
    // The begin went to the connection, so the handler ends a phase it never opened. Its level
    // must stay at 0: at -1 the next begin would only bring it back to 0, and no work would be
    // reported.
    handler.EndWorkPhase(TWorkMode::wmRead);
    EXPECT_EQ(handler.WorkState(TWorkMode::wmRead).Level, 0);

    handler.BeginWorkPhase(TWorkMode::wmRead, 5);
    handler.AddWork(TWorkMode::wmRead, 5);
    handler.EndWorkPhase(TWorkMode::wmRead);
    EXPECT_EQ(own.Events(), (std::vector<std::string>{"begin read 5", "work read 5", "end read"}));
}

} // namespace
