// The sound thread's real-time priority, asked for as desktop programs ask for it: straight from
// the kernel where the process may (root, or a limit for real-time priority), else from rtkit, the
// desktop's broker of real-time priority, over the system bus (libdbus). A desktop grants it there
// to the threads of a user's active session; a program that only asked the kernel would run its
// sound as an ordinary thread, and a busy host would let the card run dry in the middle of a tone.
// Where both refuse, one line on standard error says so, once per process, and the sound plays on
// at an ordinary priority. The program's own thread, which posts the speaker's changes, asks the
// same two for a high ordinary priority, and says nothing where refused.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#if SPHERATRON_RTKIT
#include <dbus/dbus.h>
#endif

#include "frontends/speaker/speaker_device.h"

namespace vpc {

namespace {

// A low real-time priority: above every ordinary process, below a sound server's own (rtkit's
// ceiling for its clients is 20 by default).
constexpr int AUDIO_THREAD_PRIORITY = 5;
// The program's own thread, whose changes are due on the pacer's clock: a high ordinary priority
// (a nice level), as games ask for their main thread. On a busy host an ordinary thread waits for
// a core for milliseconds at a time, and a change that comes later than the sound's margin for it
// moves its tone, and the ones after it, late.
constexpr int PACING_THREAD_NICE = -10;

#if SPHERATRON_RTKIT
constexpr const char* RTKIT_SERVICE = "org.freedesktop.RealtimeKit1";
constexpr const char* RTKIT_PATH = "/org/freedesktop/RealtimeKit1";
// How long a call to rtkit may take: the thread asks once, before its first sound.
constexpr int RTKIT_TIMEOUT_MS = 1000;
// The most CPU time a real-time thread may take without blocking, where rtkit does not say what
// it requires: its own default. A sound thread blocks after every buffer; one that spun longer
// would be stopped by the kernel rather than freeze the desktop, which is why rtkit asks for it.
constexpr int64_t DEFAULT_RTTIME_MAX_US = 200'000;

// Text from outside (a bus's error message) with every control byte shown as '?'.
std::string printable(const char* text) {
  std::string out = text != nullptr ? text : "";
  std::replace_if(
      out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  return out;
}

// One of rtkit's properties (an int32 or int64), or fallback where it cannot be read.
int64_t rtkit_property(DBusConnection* bus, const char* name, int64_t fallback) {
  DBusMessage* call = dbus_message_new_method_call(RTKIT_SERVICE, RTKIT_PATH,
                                                   "org.freedesktop.DBus.Properties", "Get");
  if (call == nullptr) {
    return fallback;
  }
  const char* interface = RTKIT_SERVICE;
  int64_t value = fallback;
  if (dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                               DBUS_TYPE_INVALID)) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(bus, call, RTKIT_TIMEOUT_MS, &error);
    dbus_error_free(&error);
    DBusMessageIter iter;
    DBusMessageIter variant;
    if (reply != nullptr && dbus_message_iter_init(reply, &iter) &&
        dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
      dbus_message_iter_recurse(&iter, &variant);
      const int type = dbus_message_iter_get_arg_type(&variant);
      if (type == DBUS_TYPE_INT32) {
        dbus_int32_t v = 0;
        dbus_message_iter_get_basic(&variant, &v);
        value = v;
      } else if (type == DBUS_TYPE_INT64) {
        dbus_int64_t v = 0;
        dbus_message_iter_get_basic(&variant, &v);
        value = v;
      }
    }
    if (reply != nullptr) {
      dbus_message_unref(reply);
    }
  }
  dbus_message_unref(call);
  return value;
}

// A private connection to the system bus (the process's shared one is left to whoever else uses
// it), or nullptr with why not.
DBusConnection* open_bus(std::string* why) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  if (bus == nullptr) {
    *why = "no system bus: " + printable(error.message);
  } else {
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
  }
  dbus_error_free(&error);
  return bus;
}
void close_bus(DBusConnection* bus) {
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
}

// Calls one of rtkit's methods for the calling thread with one more argument (of type type).
// Empty when granted, else why not.
std::string call_rtkit(DBusConnection* bus, const char* method, int type, const void* value) {
  const auto thread = static_cast<dbus_uint64_t>(syscall(SYS_gettid));
  DBusMessage* call =
      dbus_message_new_method_call(RTKIT_SERVICE, RTKIT_PATH, RTKIT_SERVICE, method);
  if (call == nullptr ||
      !dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, type, value, DBUS_TYPE_INVALID)) {
    if (call != nullptr) {
      dbus_message_unref(call);
    }
    return "out of memory";
  }
  DBusError error;
  dbus_error_init(&error);
  std::string why;
  if (DBusMessage* reply =
          dbus_connection_send_with_reply_and_block(bus, call, RTKIT_TIMEOUT_MS, &error)) {
    dbus_message_unref(reply);
  } else {
    why = printable(error.message);
  }
  dbus_message_unref(call);
  dbus_error_free(&error);
  return why;
}

// Asks rtkit to make the calling thread real-time. Empty when granted, else why not.
std::string ask_rtkit(int priority) {
  std::string why;
  DBusConnection* bus = open_bus(&why);
  if (bus == nullptr) {
    return why;
  }
  // rtkit serves only a thread whose process has a limit of CPU time without blocking no higher
  // than its own: the limit comes first, the lower of ours and rtkit's.
  const int64_t rttime_max_us = rtkit_property(bus, "RTTimeUSecMax", DEFAULT_RTTIME_MAX_US);
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) == 0) {
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > static_cast<rlim_t>(rttime_max_us)) {
      limit.rlim_max = static_cast<rlim_t>(rttime_max_us);
    }
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_RTTIME, &limit);
  }
  const auto granted_priority = static_cast<dbus_uint32_t>(
      std::min<int64_t>(priority, rtkit_property(bus, "MaxRealtimePriority", priority)));
  why = call_rtkit(bus, "MakeThreadRealtime", DBUS_TYPE_UINT32, &granted_priority);
  close_bus(bus);
  return why;
}
#endif

}  // namespace

void ask_high_priority() {
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), PACING_THREAD_NICE) == 0) {
    return;
  }
#if SPHERATRON_RTKIT
  std::string why;
  if (DBusConnection* bus = open_bus(&why)) {
    const auto nice = static_cast<dbus_int32_t>(std::max<int64_t>(
        PACING_THREAD_NICE, rtkit_property(bus, "MinNiceLevel", PACING_THREAD_NICE)));
    call_rtkit(bus, "MakeThreadHighPriority", DBUS_TYPE_INT32, &nice);
    close_bus(bus);
  }
#endif
}

void ask_real_time_priority() {
  sched_param param{};
  param.sched_priority = AUDIO_THREAD_PRIORITY;
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) {
    return;
  }
#if SPHERATRON_RTKIT
  const std::string why = ask_rtkit(AUDIO_THREAD_PRIORITY);
  if (why.empty()) {
    return;
  }
  const std::string refused = "refused by the system and by rtkit (" + why + ")";
#else
  const std::string refused = "refused by the system";
#endif
  // Once per process: a device opened again (a page's sound switched off and on) says nothing
  // new.
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    std::fprintf(stderr,
                 "spheratron: real-time priority for the sound thread %s; on a busy machine its "
                 "tones may come late\n",
                 refused.c_str());
  }
}

}  // namespace vpc
