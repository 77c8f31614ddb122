// Start-up time: from process start to the first top-level window being mapped,
// for KeltControl and, side by side, a bare Qt window built the same way.
// Runs each program alternately under the current X display (start it with
// xvfb-run), waits for the MapNotify of its window, then ends it.
//
//   startup_bench [--runs N] PROGRAM REFERENCE
//
// Goal: KeltControl's median at most 1.1 times the bare window's (which shows a label,
// a line edit and a button), with the loop table restored from the store.
#include <xcb/xcb.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Milliseconds from fork to the map of a top-level window, or a negative
// value when the program ended or took longer than ten seconds.
double TimeToMapped(xcb_connection_t* connection, xcb_window_t root, const char* program) {
  const auto start = TClock::now();
  const pid_t child = fork();
  if (child == 0) {
    // The programs' own diagnostics would drown the figures.
    if (FILE* null = std::freopen("/dev/null", "w", stderr)) (void)null;
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  double result = -1;
  while (TClock::now() - start < std::chrono::seconds(10)) {
    xcb_generic_event_t* event = xcb_poll_for_event(connection);
    if (!event) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) return -1;
      usleep(200);
      continue;
    }
    const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                        reinterpret_cast<xcb_map_notify_event_t*>(event)->event == root;
    std::free(event);
    if (mapped) {
      result = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
      break;
    }
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // Drops the unmap and destroy events of the ended program.
  xcb_flush(connection);
  usleep(20000);
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::vector<const char*> programs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::atoi(argv[++i]);
    else
      programs.push_back(argv[i]);
  }
  if (programs.size() != 2 || runs < 1) {
    std::fprintf(stderr, "usage: startup_bench [--runs N] PROGRAM REFERENCE\n");
    return 2;
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "startup_bench: no X display (run it under xvfb-run -a)\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);

  // One unmeasured start of each warms the file cache.
  for (const char* program : programs) TimeToMapped(connection, root, program);
  std::vector<double> times[2];
  for (int run = 0; run < runs; ++run) {
    for (int p = 0; p < 2; ++p) {
      const double ms = TimeToMapped(connection, root, programs[p]);
      if (ms < 0) {
        std::fprintf(stderr, "startup_bench: %s showed no window\n", programs[p]);
        return 1;
      }
      times[p].push_back(ms);
    }
  }
  const double program = Median(times[0]);
  const double reference = Median(times[1]);
  std::printf("%-40s median %7.1f ms  (min %6.1f, max %6.1f, %d runs)\n", programs[0], program,
              *std::min_element(times[0].begin(), times[0].end()), *std::max_element(times[0].begin(), times[0].end()),
              runs);
  std::printf("%-40s median %7.1f ms  (min %6.1f, max %6.1f, %d runs)\n", programs[1], reference,
              *std::min_element(times[1].begin(), times[1].end()), *std::max_element(times[1].begin(), times[1].end()),
              runs);
  std::printf("ratio %.2f (goal <= 1.10)\n", program / reference);
  xcb_disconnect(connection);
  return 0;
}
