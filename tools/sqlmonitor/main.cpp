// sqlmonitor: watches the SQL work of the processes on this machine that use
// the database library, as their monitor hooks publish it.
//
//   sqlmonitor [--prefix P] [--categories LIST] [--count N] [--chunks]
//
//   --prefix P         names of the shared objects start with P
//                      (default: CORVANTA_MONITOR_PREFIX, else "MySQL.SQL.MONITOR.")
//   --categories LIST  comma-separated: prepare, execute, fetch, connect,
//                      transaction, or all (the default)
//   --count N          exit after N traces (with --chunks: N chunks)
//   --chunks           print every chunk as it arrives instead of whole traces:
//                      "chunk <TraceType> <TimeStamp> <ChunkLength>\n", the
//                      chunk's bytes, "\n" (TimeStamp with 17 digits)
//
// Each trace is printed as its local time with milliseconds, its category
// and the text exactly as it arrived (escaped control characters included;
// the hook's texts begin with a line break), followed by a line break:
//
//   2024-05-17 09:41:07.215 Connect
//   [Application: crtdb]
//   shop: [Connect]
//
// Exit status: 0 after Ctrl-C, SIGTERM or --count; 1 when the channel cannot
// be opened or the output fails; 2 for a bad command line.
//
// The reader's side of the hand-over
// ----------------------------------
// Whoever comes first, a traced process or a viewer, creates the shared
// block, the mutex and the four events; the others open them. A viewer takes
// part like this:
//
// Attaching: it raises the watcher counter of each category it wants, then
// MonitorCount, each by one and atomically. From then on writers build and
// send traces of those categories. It also resets the read event: viewers
// already waiting (step 2 below) may have set it while they were all there
// were, and left set it would let the next chunk go before this viewer is
// ready.
//
// Receiving a chunk: the writer holding the mutex has put a chunk in the
// block and waits until every attached monitor says it is ready. The viewer
//   1. waits until the write-finished event is set (no hand-over under way);
//   2. raises ReaderCount by one; if ReaderCount now equals MonitorCount it
//      is the last monitor to get ready and sets the read event, which lets
//      the writer go on;
//   3. waits for the write event, which the writer sets once the chunk is
//      ready, and copies TraceType, TimeStamp, ChunkLength and the chunk;
//   4. lowers ReaderCount by one; if that reaches 0 it was the last reader:
//      it resets the read event and sets the read-finished event, after
//      which the writer resets the write event and sets write-finished again.
// Then it starts over at 1. An idle viewer sits in step 3, counted ready.
//
// Silence: a writer that waits a whole second in vain for the read event
// lowers MonitorCount by one, taking the share of some monitor it thinks
// dead; one that waits a second in vain for the read-finished event lowers
// ReaderCount. So a viewer must come back to step 1 quickly after each chunk
// (this one prints between chunks, and printing is quick), and it never
// lowers ReaderCount below 0 because a writer may already have done it.
//
// Getting a taken share back: a writer cannot know whose share it took, and
// the viewer that lost it cannot see it directly either. What can be seen is
// the result: while monitors wait in step 3 there are more ready readers
// than MonitorCount says are attached, a state that attaching and detaching
// viewers never produce (they raise MonitorCount before ReaderCount, and
// lower ReaderCount before MonitorCount). A waiting viewer that sees this on
// two polls 100 ms apart raises MonitorCount by one from the value it saw,
// with a compare-and-swap, so that several viewers seeing the same shortage
// make up for it only once. A viewer that sees ReaderCount at least
// MonitorCount while it waits also sets the read event, so a writer that has
// just removed a dead monitor does not wait a further second.
//
// Detaching (Ctrl-C, SIGTERM, --count): if it is counted in ReaderCount it
// lowers it as in step 4, then lowers MonitorCount and its watcher counters
// by one each, never below 0. Viewers hold one share each, whoever put it
// back, so giving one back leaves the others their own.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/monitor_channel.h"
#include "monitor/monitor_reader.h"
#include "monitor/trace_time.h"

namespace {

using namespace corvanta;

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

// A trace whose last chunk was full is printed once nothing follows it for
// this long (longer than a writer may spend on one chunk with a silent
// monitor about).
constexpr auto kPendingFlushDelay = std::chrono::seconds(3);
constexpr int kReadSliceMs = 250;

struct Options {
  std::string prefix = MonitorObjectPrefix();
  TraceCategorySet categories = TraceCategorySet().set();
  long long count = -1;
  bool chunks = false;
};

void Usage() {
  std::fputs(
      "usage: sqlmonitor [--prefix P] [--categories prepare,execute,fetch,connect,transaction|all]\n"
      "                  [--count N] [--chunks]\n",
      stderr);
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--prefix" && hasValue) {
      options.prefix = argv[++i];
      if (options.prefix.empty() || options.prefix.find('/') != std::string::npos) return false;
    } else if (arg == "--categories" && hasValue) {
      if (!ParseTraceCategories(argv[++i], options.categories)) return false;
    } else if (arg == "--count" && hasValue) {
      char* end = nullptr;
      errno = 0;
      options.count = std::strtoll(argv[++i], &end, 10);
      if (errno != 0 || end == argv[i] || *end != '\0' || options.count < 1) return false;
    } else if (arg == "--chunks") {
      options.chunks = true;
    } else {
      return false;
    }
  }
  return true;
}

bool Print(const TraceChunk& trace, bool asChunk) {
  std::string out;
  if (asChunk) {
    char header[96];
    std::snprintf(header, sizeof header, "chunk %d %.17g %zu\n", static_cast<int>(trace.traceType), trace.timeStamp,
                  trace.text.size());
    out = header;
  } else {
    const std::string_view name = TraceCategoryName(trace.traceType);
    out = TraceTimeText(trace.timeStamp) + " " +
          (name.empty() ? "Type " + std::to_string(trace.traceType) : std::string(name));
  }
  out += trace.text;
  out += '\n';
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  InstallSignalHandlers();

  try {
    MonitorReader reader(options.prefix);
    reader.Attach(options.categories);
    std::fprintf(stderr, "sqlmonitor: watching %s (Ctrl-C ends)\n", options.prefix.c_str());

    TraceAssembler assembler;
    std::vector<TraceChunk> complete;
    auto lastChunk = std::chrono::steady_clock::now();
    long long printed = 0;
    bool outputFailed = false;
    const auto wanted = [&](const TraceChunk& trace) {
      return trace.traceType >= 0 && trace.traceType < kTraceCategoryCount &&
             options.categories.test(static_cast<std::size_t>(trace.traceType));
    };
    const auto show = [&](const TraceChunk& trace) {
      if (!wanted(trace) || outputFailed || (options.count > 0 && printed >= options.count)) return;
      if (!Print(trace, options.chunks)) outputFailed = true;
      ++printed;
    };
    const auto done = [&] { return outputFailed || (options.count > 0 && printed >= options.count); };

    while (!stopRequested && !done()) {
      TraceChunk chunk;
      if (reader.ReadChunk(chunk, kReadSliceMs)) {
        lastChunk = std::chrono::steady_clock::now();
        if (options.chunks) {
          show(chunk);
        } else {
          complete.clear();
          assembler.Add(std::move(chunk), complete);
          for (const TraceChunk& trace : complete) show(trace);
        }
      } else if (assembler.Pending() && std::chrono::steady_clock::now() - lastChunk >= kPendingFlushDelay) {
        TraceChunk trace;
        if (assembler.Flush(trace)) show(trace);
      }
    }
    TraceChunk trace;
    if (assembler.Flush(trace)) show(trace);
    reader.Detach();
    if (outputFailed) {
      std::fprintf(stderr, "sqlmonitor: cannot write the output: %s\n", std::strerror(errno));
      return 1;
    }
  } catch (const EMySQLError& error) {
    std::fprintf(stderr, "sqlmonitor: %s\n", error.what());
    return 1;
  }
  return 0;
}
