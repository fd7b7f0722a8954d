/*
 * Drives the event dispatcher with small listener objects that write to one shared journal, then
 * compares the journal with the expected call order. The fixture's send() empties the journal
 * before it sends, so a comparison covers a single send. The first tests fix the rules for order,
 * identity and refused calls. Later ones let listeners add, remove and send from inside a call,
 * and check that such requests wait until the outermost send of the same name has ended, even when
 * a listener throws.
 */
#include "app/kavoria/kv_event_dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/kavoria/kv_log.h"

using engine::Value;
using kv::EventDispatcher;
using kv::ListenerKey;

namespace {

// A listener object that writes "name:method" into a shared journal when called.
struct Probe {
    std::string name;
    // Not owned. Probes from the same test share it, so the entries show the order of calls across
    // listeners.
    std::vector<std::string>* journal;
    // Written by onA alone; onB and onNoParam leave it untouched.
    Value lastParam;
    void onA(const Value& p) {
        lastParam = p;
        journal->push_back(name + ":a");
    }
    void onB(const Value& p) { journal->push_back(name + ":b"); }
    void onNoParam() { journal->push_back(name + ":n"); }
};

// gtest builds a new fixture for each test, so listeners, journal entries and captured log lines
// don't carry over.
struct Fixture : ::testing::Test {
    EventDispatcher d;
    std::vector<std::string> journal;
    kv::LogCapture log;
    // Returned by value, but tests register the address of the result. Keep it in a named local
    // that outlives the last send reaching it.
    Probe make(std::string n) { return Probe{std::move(n), &journal, {}}; }
    // Listeners that send from inside a call use the dispatcher directly, because coming back
    // through here would wipe the outer send's entries.
    std::vector<std::string> send(std::string_view name, const Value& p = Value::nil()) {
        journal.clear();
        d.sendEvent(name, p);
        return journal;
    }
};

using Strings = std::vector<std::string>;

}  // namespace

using EventCentre = Fixture;

// With equal priorities a new record goes directly behind the first one, pushing the others back:
// A, B becomes A, C, B and then A, D, C, B.
TEST_F(EventCentre, FirstListenerStaysFirstAndTheRestComeNewestFirst) {
    Probe a = make("A"), b = make("B"), c = make("C"), dd = make("D");
    struct Step {
        Probe* p;
        Strings expected;
    };
    const Step steps[] = {
        {&a, {"A:a"}},
        {&b, {"A:a", "B:a"}},
        {&c, {"A:a", "C:a", "B:a"}},
        {&dd, {"A:a", "D:a", "C:a", "B:a"}},
    };
    // The dispatcher keeps its listeners from row to row, so each expected list builds on the rows
    // before it.
    for (const auto& s : steps) {
        d.addEventListener("E", &Probe::onA, s.p);
        EXPECT_EQ(send("E"), s.expected) << "after adding " << s.p->name;
    }
    // Four targets sharing one method don't count as repeats, so nothing was logged.
    EXPECT_TRUE(log.lines().empty());
}

// The rows fit one rule: a new record lands directly behind the first record whose priority is not
// above its own, or at the end if there is none. So 2 passes 3 and lands behind 1, 0 finds no such
// record and goes last, and 5 stops behind 3 at once, without ever taking first place.
TEST_F(EventCentre, PriorityGoesBehindTheFirstRecordNotAboveIt) {
    // Listener names are their priorities; each row adds one and shows the resulting order.
    Probe p3 = make("3"), p1 = make("1"), p2 = make("2"), p0 = make("0"), p5 = make("5");
    struct Step {
        Probe* p;
        int priority;
        Strings expected;
    };
    const Step steps[] = {
        {&p3, 3, {"3:a"}},
        {&p1, 1, {"3:a", "1:a"}},
        {&p2, 2, {"3:a", "1:a", "2:a"}},
        {&p0, 0, {"3:a", "1:a", "2:a", "0:a"}},
        {&p5, 5, {"3:a", "5:a", "1:a", "2:a", "0:a"}},
    };
    for (const auto& s : steps) {
        d.addEventListener("E", &Probe::onA, s.p, s.priority);
        EXPECT_EQ(send("E"), s.expected) << "after priority " << s.priority;
    }
}

TEST_F(EventCentre, IdentityIsTargetPlusFunction) {
    Probe a = make("A"), b = make("B");
    d.addEventListener("E", &Probe::onA, &a);
    d.addEventListener("E", &Probe::onA, &a);  // repeat: refused and logged once
    d.addEventListener("E", &Probe::onA, &b);  // same function, other target: a second listener
    d.addEventListener("E", &Probe::onB, &a);  // same target, other function: a third
    EXPECT_EQ(log.lines(), Strings{"[ERROR]addEventListener repeated. event name = E"});
    // A's onB was added last, so it sits directly behind the first record and ahead of B.
    EXPECT_EQ(send("E"), (Strings{"A:a", "A:b", "B:a"}));

    // Target and function must both match, so A's record with the same function stays.
    d.removeEventListener("E", &Probe::onA, &b);
    EXPECT_EQ(send("E"), (Strings{"A:a", "A:b"}));
    d.removeEventListener("E", &Probe::onB, &b);  // not registered: nothing happens
    d.removeEventListener("E", &Probe::onA, &a);
    EXPECT_EQ(send("E"), (Strings{"A:b"}));
}

// Two lambdas can't be compared the way method pointers can, so the key returned by the add is
// what later names the listener.
TEST_F(EventCentre, TokensIdentifyPlainFunctions) {
    int calls = 0;
    // Only its address matters, as the target; the value is never read.
    int owner = 0;
    ListenerKey k1 = d.addEventListener("E", [&](const Value&) { ++calls; }, &owner);
    ListenerKey k2 = d.addEventListener("E", [&](const Value&) { calls += 10; }, &owner);
    EXPECT_FALSE(k1.absent());
    EXPECT_FALSE(k1 == k2);
    d.sendEvent("E");
    EXPECT_EQ(calls, 11);
    d.removeEventListener("E", k2, &owner);
    d.removeEventListener("E", k1, nullptr);  // wrong target: stays
    d.sendEvent("E");
    // 11 plus 1: k2 is gone and no longer adds 10, while k1 survived the removal with a null
    // target.
    EXPECT_EQ(calls, 12);
    d.removeEventListener("E", k1, &owner);
    EXPECT_EQ(d.listenerCount("E"), 0u);
}

TEST_F(EventCentre, MethodsWithoutParameterAndBaseClassMethodsCanListen) {
    struct Derived : Probe {};
    Derived x;
    x.name = "X";
    x.journal = &journal;
    d.addEventListener("E", &Probe::onNoParam, &x);
    d.addEventListener("E", &Probe::onA, &x);
    // The value 5 is dropped for the method that takes no parameter and handed to onA.
    EXPECT_EQ(send("E", 5), (Strings{"X:n", "X:a"}));
    EXPECT_EQ(x.lastParam, Value(5));
    d.removeEventListener("E", &Probe::onNoParam, &x);
    EXPECT_EQ(send("E"), Strings{"X:a"});
}

TEST_F(EventCentre, TheThreeLoggedErrors) {
    Probe a = make("A");
    d.addEventListener("", &Probe::onA, &a);
    d.addEventListener("E", EventDispatcher::Callback{}, &a);
    // The cast gives the null a class and a signature, which a bare nullptr lacks.
    d.addEventListener("E", static_cast<void (Probe::*)(const Value&)>(nullptr), &a);
    d.sendEvent("");
    d.sendEvent("NOBODY");  // never had a listener: silent
    EXPECT_EQ(log.lines(), (Strings{"[ERROR]addEventListener param invalid! event name = ",
                                    "[ERROR]addEventListener param invalid! event name = E",
                                    "[ERROR]addEventListener param invalid! event name = E", "[ERROR]Event name is null!"}));
    EXPECT_EQ(d.listenerCount("E"), 0u);
}

TEST_F(EventCentre, ParametersArriveUnchanged) {
    Probe a = make("A");
    d.addEventListener("E", &Probe::onA, &a);
    Value record = Value::map();
    record["uid"] = "42";
    const Value params[] = {Value(), Value(false), Value(true), Value(7), Value("AUTH_INVALID_TOKEN"), record};
    for (const auto& p : params) {
        send("E", p);
        // Compared apart from the value, so a change of type would show up even if equality were
        // to treat two types alike.
        EXPECT_EQ(a.lastParam.type(), p.type());
        EXPECT_EQ(a.lastParam, p);
    }
}

TEST_F(EventCentre, RemoveWithoutFunctionRemovesEveryListenerOfTheName) {
    Probe a = make("A"), b = make("B"), c = make("C");
    d.addEventListener("E", &Probe::onA, &a);
    d.addEventListener("E", &Probe::onB, &b);
    d.addEventListener("E", &Probe::onA, &c);
    d.addEventListener("F", &Probe::onA, &a);
    // Without function and target, one call drops all three records of E; F keeps its own list.
    d.removeEventListener("E");
    EXPECT_TRUE(send("E").empty());
    EXPECT_EQ(send("F"), Strings{"A:a"});
    d.removeEventListener("NEVER", &Probe::onA, &a);  // no list: nothing, also no deferral
    EXPECT_EQ(d.deferredCount(), 0u);
}

// Re-entrancy: every add and remove of a name during its own send waits for the send to end.

TEST_F(EventCentre, SelfRemovalTakesEffectAfterTheSend) {
    // The remover is first in the list, so both removals are requested before B's turn. B still
    // runs, and the next send finds nobody.
    Probe b = make("B");
    struct Remover {
        EventDispatcher* d;
        std::vector<std::string>* journal;
        Probe* victim;
        void onE() {
            journal->push_back("R");
            d->removeEventListener("E", &Remover::onE, this);
            d->removeEventListener("E", &Probe::onA, victim);  // not called yet in this send
        }
    } r{&d, &journal, &b};
    d.addEventListener("E", &Remover::onE, &r);
    d.addEventListener("E", &Probe::onA, &b);
    EXPECT_EQ(send("E"), (Strings{"R", "B:a"}));  // B still runs in this send
    EXPECT_TRUE(send("E").empty());
    EXPECT_EQ(d.deferredCount(), 0u);
}

TEST_F(EventCentre, ListenerAddedDuringSendIsCalledFromTheNextOneInItsPlace) {
    Probe a = make("A"), b = make("B"), n = make("N");
    struct Adder {
        EventDispatcher* d;
        Probe* added;
        void onE() { d->addEventListener("E", &Probe::onA, added); }
    } adder{&d, &n};
    d.addEventListener("E", &Probe::onA, &a);
    d.addEventListener("E", &Adder::onE, &adder);
    d.addEventListener("E", &Probe::onB, &b);
    // Order A, B:b, adder. The adder's add waits; then N goes second.
    EXPECT_EQ(send("E"), (Strings{"A:a", "B:b"}));
    // Adder, A and B plus N, whose add was applied as the send ended.
    EXPECT_EQ(d.listenerCount("E"), 4u);
    // The adder runs again and asks for N once more: refused as a repeat when that send ends.
    EXPECT_EQ(send("E"), (Strings{"A:a", "N:a", "B:b"}));
    EXPECT_EQ(log.lines(), Strings{"[ERROR]addEventListener repeated. event name = E"});
}

// Queued requests must be replayed in the order they were made. Swapped, the first row would leave
// T registered and the second would lose it.
TEST_F(EventCentre, DeferredRequestsApplyInTheirOrder) {
    Probe t = make("T");
    struct Toggler {
        EventDispatcher* d;
        Probe* target;
        bool addFirst;
        void onE() {
            if (addFirst) {
                d->addEventListener("E", &Probe::onA, target);
                d->removeEventListener("E", &Probe::onA, target);
            } else {
                d->removeEventListener("E", &Probe::onA, target);
                d->addEventListener("E", &Probe::onA, target);
            }
        }
    };
    struct Row {
        bool registeredBefore;
        bool addFirst;
        bool registeredAfter;
    };
    const Row rows[] = {
        {false, true, false},  // add then remove: gone
        {true, false, true},   // remove then add: still there
    };
    for (const auto& row : rows) {
        // A dispatcher of its own for each row, so a T left over from one can't decide the next.
        EventDispatcher dd;
        Toggler tg{&dd, &t, row.addFirst};
        dd.addEventListener("E", &Toggler::onE, &tg);
        if (row.registeredBefore) dd.addEventListener("E", &Probe::onA, &t);
        dd.sendEvent("E");
        EXPECT_EQ(dd.hasListener("E", ListenerKey::of(&Probe::onA), &t), row.registeredAfter);
        EXPECT_EQ(dd.deferredCount(), 0u);
    }
}

TEST_F(EventCentre, RemovalRequestedInsideANestedSendOfAnotherNameWaitsForItsOwnName) {
    Probe victim = make("V");
    struct XListener {
        EventDispatcher* d;
        std::vector<std::string>* journal;
        void onX() {
            d->sendEvent("Y");
            // A count of 1 here, after Y's send has returned, shows that the end of Y neither
            // applied nor dropped the request for X.
            journal->push_back(std::string("after Y deferred=") + std::to_string(d->deferredCount()));
        }
    } x{&d, &journal};
    struct YListener {
        EventDispatcher* d;
        Probe* victim;
        void onY() { d->removeEventListener("X", &Probe::onA, victim); }
    } y{&d, &victim};
    d.addEventListener("X", &XListener::onX, &x);
    d.addEventListener("X", &Probe::onA, &victim);
    d.addEventListener("Y", &YListener::onY, &y);
    // The removal survives the end of Y's send and lands when X's send ends; V still runs this time.
    EXPECT_EQ(send("X"), (Strings{"after Y deferred=1", "V:a"}));
    EXPECT_EQ(d.deferredCount(), 0u);
    // Next time V is gone (Y asks again, a harmless deferred remove of a missing record).
    EXPECT_EQ(send("X"), (Strings{"after Y deferred=1"}));
    EXPECT_EQ(d.deferredCount(), 0u);
}

// The outer call finds depth 0 and sends E again; the inner call finds 1 and queues the add. Back
// in the outer call, E still counts as sending and L is not yet registered.
TEST_F(EventCentre, NestedSendOfTheSameNameKeepsDeferringUntilTheOuterEnds) {
    Probe late = make("L");
    struct Recurse {
        EventDispatcher* d;
        Probe* late;
        int depth = 0;
        std::vector<bool> sendingAfterInner;
        void onE() {
            if (depth++ == 0) {
                d->sendEvent("E");
                // The inner send ended, the outer still runs: the add must still be waiting.
                sendingAfterInner.push_back(d->isSending("E"));
                sendingAfterInner.push_back(d->hasListener("E", ListenerKey::of(&Probe::onA), late));
            } else {
                d->addEventListener("E", &Probe::onA, late);
            }
        }
    } r{&d, &late};
    d.addEventListener("E", &Recurse::onE, &r);
    // Recurse writes no journal entry, and L joins only after the outer send.
    EXPECT_TRUE(send("E").empty());
    EXPECT_EQ(r.sendingAfterInner, (std::vector<bool>{true, false}));
    EXPECT_TRUE(d.hasListener("E", ListenerKey::of(&Probe::onA), &late));
    EXPECT_FALSE(d.isSending("E"));
}

TEST_F(EventCentre, AFailingListenerStopsTheSendButNotLaterAddsAndRemoves) {
    Probe a = make("A"), b = make("B"), c = make("C");
    struct Thrower {
        EventDispatcher* d;
        Probe* c;
        void onE() {
            d->addEventListener("E", &Probe::onA, c);
            throw std::runtime_error("listener failed");
        }
    } t{&d, &c};
    d.addEventListener("E", &Probe::onA, &a);
    d.addEventListener("E", &Probe::onB, &b);
    d.addEventListener("E", &Thrower::onE, &t);  // order: A, thrower, B
    journal.clear();
    EXPECT_THROW(d.sendEvent("E"), std::runtime_error);
    EXPECT_EQ(journal, Strings{"A:a"});  // B was behind the failure
    // If the name still counted as sending after the throw, later adds and removes would wait for
    // an end that never comes.
    EXPECT_FALSE(d.isSending("E"));
    EXPECT_TRUE(d.hasListener("E", ListenerKey::of(&Probe::onA), &c));  // the deferred add was applied
    // Must go before the next send, or it would throw again.
    d.removeEventListener("E", &Thrower::onE, &t);
    EXPECT_EQ(send("E"), (Strings{"A:a", "C:a", "B:b"}));
}

TEST(EventCentreGlobal, TheInstalledCentreIsReachedByName) {
    EXPECT_EQ(kv::EventCenterGlobal::find(), nullptr);
    EXPECT_THROW(kv::EventCenter(), std::logic_error);
    // Declared outside the block so that it outlives its installation.
    EventDispatcher centre;
    {
        kv::EventCenterGlobal::Install use(centre);
        EXPECT_EQ(&kv::EventCenter(), &centre);
    }
    EXPECT_EQ(kv::EventCenterGlobal::find(), nullptr);
}
