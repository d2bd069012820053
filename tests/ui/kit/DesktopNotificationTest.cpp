/*
 * Checks that a desktop notification fails quietly when no service is on the session bus and
 * reaches one when it is there. The test plays the service itself over GDBus: a thread claims the
 * notification name, answers the calls and keeps the last summary and body for the test to
 * compare. The call without a service must come first, before the fake takes the name.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "ui/kit/DesktopNotification.h"
#include "ui/kit/TestSeams.h"

namespace lumvel {
namespace {

// GDBus checks incoming calls against this description, so the handler sees just these methods,
// with arguments of these types.
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' "
    "direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' "
    "direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "</interface></node>";

// A notification service of the test's own on the private session bus,
// served from a thread of its own (the caller blocks while it asks).
class FakeNotificationService {
 public:
  FakeNotificationService() {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    // The predicate covers a thread that signals before this wait begins. After it, loop_ and the
    // outcome of the name request are set.
    ready_.wait(lock, [this] { return started_; });
  }
  ~FakeNotificationService() {
    // Quitting the loop lets Run go on to its cleanup, and the join keeps the members alive until
    // the thread has finished using them.
    g_main_loop_quit(loop_);
    thread_.join();
  }
  bool Owned() const { return owned_; }
  std::string Summary() {
    std::lock_guard lock(mutex_);
    return summary_;
  }
  std::string Body() {
    std::lock_guard lock(mutex_);
    return body_;
  }

 private:
  void Run() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers an object's calls to the context that is the thread default at registration,
    // so this must come before the object is registered.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // A connection of its own, not the shared one, so closing it at the end gives up the name. The
    // message bus flag makes GDBus introduce itself to the bus, which must happen before a name
    // can be requested.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    guint object = 0;
    if (bus) {
      object =
          g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                            info->interfaces[0], &vtable, this, nullptr, nullptr);
      // The object is registered before the name is requested, so whoever finds the name also
      // finds the object. Flag 4 asks not to be queued: if another owner holds the name, the reply
      // is not 1 and owned_ stays false.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned_ = result == 1;
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mutex_);
      // Set even when the connection or the name request failed, or the constructor would wait
      // forever; the test learns of the failure through Owned().
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    if (bus) {
      g_dbus_connection_unregister_object(bus, object);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer data) {
    auto* self = static_cast<FakeNotificationService*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      // Counting from 0, arguments 3 and 4 are the summary and the body. "&s" borrows the text
      // from parameters, so nothing is freed here and the strings are copied below.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      {
        // The texts are stored before the reply goes out, so a caller that has its reply can
        // already read them. The lock is needed because the test reads from another thread.
        std::lock_guard lock(self->mutex_);
        self->summary_ = summary;
        self->body_ = body;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "fake", "lumvel", "1", "1.2"));
    } else {
      // Of the described methods this leaves CloseNotification, which has no out arguments and so
      // takes an empty reply.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  // Atomic because Run writes it without the mutex and Owned() reads it from the test's thread.
  std::atomic<bool> owned_{false};
  GMainLoop* loop_ = nullptr;
  std::string summary_;
  std::string body_;
};

TEST(DesktopNotificationTest, WithoutAServiceItIsNoErrorAndWithOneItArrives) {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
  // No notification service on the bus: refused quietly.
  EXPECT_FALSE(ShowDesktopNotification(L"书架更新", L"没有人听"));

  FakeNotificationService service;
  // Without the name the calls below could not reach the fake, so the test stops here.
  ASSERT_TRUE(service.Owned());
  EXPECT_TRUE(ShowDesktopNotification(L"《三体》有新章节", L"第十章 宇宙闪烁", L"", 1000));
  EXPECT_EQ(service.Summary(), "《三体》有新章节");
  EXPECT_EQ(service.Body(), "第十章 宇宙闪烁");
}

}  // namespace
}  // namespace lumvel
