/*
 * Exercises TKVObServer, a bus that hands each (type, action, data) notification to its registered
 * receivers. Receiver records every call in arrival order and can run a react callback from inside
 * delivery. Through that callback the tests register, unregister, throw or notify again in the
 * middle of a walk. Together they pin down filtering by type list, calling order, replacement on
 * re-registration, error reporting, exception handling and nested delivery.
 */
#include <korvel/observer.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace korvel;

namespace {

// The receiver must be both a QObject and an IKVObServerClient; NotAClient shows that a QObject
// without the interface is refused.
class Receiver : public QObject, public IKVObServerClient
{
    Q_OBJECT
public:
    // One recorded notification: type, action and the raw data value.
    struct Call { int type, action; std::intptr_t data; };
    QList<Call> calls;
    std::function<void(int, int)> react;

    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override
    {
        // The call is recorded before react runs, so a receiver whose react throws still counts
        // its own call.
        calls.append({typeId, actionId, dataPtr});
        if (react)
            react(typeId, actionId);
    }
};

class NotAClient : public QObject
{
    Q_OBJECT
};

} // namespace

TEST(ObServer, DeliversByTypeInRegistrationOrder)
{
    TKVObServer bus;
    Receiver all, app, script;
    QList<QObject *> order;
    // Each react appends its receiver to one shared list, so the order across all three receivers
    // is visible, not just per-receiver counts.
    for (Receiver *r : {&all, &app, &script})
        r->react = [&order, r](int, int) { order.append(r); };
    // Registered without a type list, this receiver gets every type, even the unknown 99.
    ASSERT_TRUE(bus.RegisterNotifications(&all));
    ASSERT_TRUE(bus.RegisterNotifications(&app, {otApplication}));
    ASSERT_TRUE(bus.RegisterNotifications(&script, {otScript}));

    QString text = QStringLiteral("x");
    // The data value carries a pointer as an integer, and the bus passes it through unchanged;
    // text must outlive the later dereference.
    bus.Notify(otApplication, oaExecuteCommand, reinterpret_cast<std::intptr_t>(&text));
    bus.Notify(otScript, osMessage, 5);
    bus.Notify(99, 1, 0); // nobody but the all-types receiver

    EXPECT_EQ(all.calls.size(), 3);
    ASSERT_EQ(app.calls.size(), 1);
    EXPECT_EQ(*reinterpret_cast<QString *>(app.calls[0].data), QStringLiteral("x"));
    ASSERT_EQ(script.calls.size(), 1);
    EXPECT_EQ(script.calls[0].action, osMessage);
    // Each notification reaches its receivers in registration order: application goes to all then
    // app, script to all then script, and 99 only to all.
    EXPECT_EQ(order, (QList<QObject *>{&all, &app, &all, &script, &all}));
}

TEST(ObServer, RegisteringAgainReplacesTheTypeList)
{
    TKVObServer bus;
    Receiver r;
    bus.RegisterNotifications(&r, {otApplication});
    // The second call replaces the first type list instead of merging with it, so only otScript
    // still gets through.
    bus.RegisterNotifications(&r, {otScript});
    bus.Notify(otApplication, 1);
    bus.Notify(otScript, 1);
    ASSERT_EQ(r.calls.size(), 1);
    EXPECT_EQ(r.calls[0].type, otScript);
    // Unregistering a known receiver returns true, and later notifications no longer reach it.
    EXPECT_TRUE(bus.UnregisterNotifications(&r));
    bus.Notify(otScript, 1);
    EXPECT_EQ(r.calls.size(), 1);
}

TEST(ObServer, RegistrationErrors)
{
    TKVObServer bus;
    Receiver r;
    NotAClient plain;
    // Null is refused with false on both calls; only a non-null receiver that is unknown or lacks
    // the interface raises EKVObServer.
    EXPECT_FALSE(bus.RegisterNotifications(nullptr));
    EXPECT_FALSE(bus.UnregisterNotifications(nullptr));
    try {
        bus.UnregisterNotifications(&r);
        FAIL() << "expected EKVObServer";
    } catch (const EKVObServer &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("[Receiver.UnregisterNotifications]"))) << e.what();
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("Class not registered!"))) << e.what();
    }
    EXPECT_THROW(bus.RegisterNotifications(&plain), EKVObServer);
}

TEST(ObServer, ExceptionStopsDeliveryAndIsRemapped)
{
    TKVObServer bus;
    Receiver first, failing, later;
    // first is called, failing throws and later never runs, so delivery stops at the first
    // exception.
    failing.react = [](int, int) { throw std::runtime_error("kaputt"); };
    for (Receiver *r : {&first, &failing, &later})
        bus.RegisterNotifications(r);
    try {
        bus.Notify(otApplication, oaToDoChanged);
        FAIL() << "expected EKVObServer";
    } catch (const EKVObServer &e) {
        // With remapping on, which is how a fresh bus behaves, the std::runtime_error arrives as
        // EKVObServer whose message is the original what() text.
        EXPECT_EQ(e.Message(), QStringLiteral("kaputt"));
    }
    EXPECT_EQ(first.calls.size(), 1);
    EXPECT_EQ(later.calls.size(), 0);

    // With remapping off, the original exception type escapes Notify.
    bus.SetRemapExceptions(false);
    EXPECT_THROW(bus.Notify(otApplication, oaToDoChanged), std::runtime_error);
}

TEST(ObServer, ReceiversMayRegisterAndUnregisterDuringDelivery)
{
    TKVObServer bus;
    Receiver a, c;
    // b lives on the heap so it can be deleted while still registered.
    auto *b = new Receiver;
    // Changes made during a walk apply only to the next Notify: b is not called now, and c is
    // skipped even though it came after a.
    a.react = [&](int, int action) {
        if (action == oaExecuteCommand) {
            bus.RegisterNotifications(b);
            bus.UnregisterNotifications(&c);
        }
    };
    bus.RegisterNotifications(&a);
    bus.RegisterNotifications(&c);

    bus.Notify(otApplication, oaExecuteCommand);
    EXPECT_EQ(a.calls.size(), 1);
    EXPECT_EQ(b->calls.size(), 0) << "added during the walk: only the next notification reaches it";
    EXPECT_EQ(c.calls.size(), 0) << "removed during the walk: not called any more";

    bus.Notify(otApplication, oaToDoChanged);
    EXPECT_EQ(b->calls.size(), 1);
    EXPECT_EQ(c.calls.size(), 0);

    // A receiver that is destroyed without unregistering is dropped, not called.
    delete b;
    bus.Notify(otApplication, oaToDoChanged);
    // a has 3 calls; the Notify after deleting b runs without calling the dead receiver.
    EXPECT_EQ(a.calls.size(), 3);
}

TEST(ObServer, DeliveryNests)
{
    TKVObServer bus;
    Receiver outer, inner;
    // outer raises a second notification from inside its own delivery, and inner must receive it
    // before the outer Notify returns.
    outer.react = [&](int type, int) {
        if (type == otApplication)
            bus.Notify(otScript, osDebugOutput);
    };
    bus.RegisterNotifications(&outer, {otApplication});
    bus.RegisterNotifications(&inner, {otScript});
    bus.Notify(otApplication, oaSkinApplied);
    ASSERT_EQ(inner.calls.size(), 1);
    EXPECT_EQ(inner.calls[0].action, osDebugOutput);
}

#include "test_observer.moc"
