// The monitor's side of the channel (monitor_channel.h): attach, receive
// every chunk that the writers hand over, detach. The viewer
// tools/sqlmonitor is built on it; its header comment tells the hand-over
// from the reader's point of view.
//
// A reader holds one share of MonitorCount while attached. Writers take a
// share away from a monitor that stays silent for a second, without knowing
// whose it was, so a reader also watches the counters while it waits and
// puts a taken share back (see ReadChunk).
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/monitor_channel.h"

namespace corvanta {

using TraceCategorySet = std::bitset<kTraceCategoryCount>;

// Parses "prepare,execute,fetch,connect,transaction" (any of them, any order,
// case-insensitive; "all" for every one). False for an unknown or empty name.
bool ParseTraceCategories(const std::string& text, TraceCategorySet& categories);

class MonitorReader {
 public:
  // Opens (or creates) the channel named with `prefix`; throws EMySQLError.
  explicit MonitorReader(const std::string& prefix);
  // Detaches.
  ~MonitorReader();
  MonitorReader(const MonitorReader&) = delete;
  MonitorReader& operator=(const MonitorReader&) = delete;

  // Raises the watcher counters of the categories, then MonitorCount (in
  // that order, so that a writer that sees the monitor also sees what it
  // wants), then resets the read event: monitors already waiting may have
  // set it when they were all there were, and a writer must wait for this
  // one too. Does nothing when attached already.
  void Attach(TraceCategorySet categories);
  // Gives back what Attach took: this reader's place in ReaderCount if it
  // holds one, one share of MonitorCount, its watcher counters. No counter
  // is taken below 0. Does nothing when not attached.
  void Detach();
  bool Attached() const { return attached_; }

  // Waits up to timeoutMs for the next chunk and answers true with it; false
  // when none came in time. Between calls the reader may stay counted in
  // ReaderCount, ready for the next chunk; call again soon (a reader that
  // is not back within a second makes the writer count it as gone).
  //
  // While it waits ready for a chunk it polls every 100 ms:
  //  - a ReaderCount at least MonitorCount (> 0) means every monitor is
  //    ready, so it sets the read event (a writer that lowered MonitorCount
  //    for a dead monitor need not wait for another silent second);
  //  - a ReaderCount above MonitorCount, seen on two polls in a row with
  //    MonitorCount the same before and after reading ReaderCount, means
  //    that a writer took the share of a monitor that is still here: it
  //    raises MonitorCount by one from the value it saw (compare-and-swap,
  //    so several readers that see the same shortage make up for it once).
  bool ReadChunk(TraceChunk& chunk, int timeoutMs);

  // How often this reader put a taken share back.
  int Reregistrations() const { return reregistrations_; }
  MonitorChannel& Channel() { return channel_; }

 private:
  void BecomeReady();
  void FinishRead();
  void Poll();

  MonitorChannel channel_;
  TraceCategorySet categories_;
  bool attached_ = false;
  bool ready_ = false;  // counted in ReaderCount, waiting for the write event
  int shortageSeen_ = 0;
  int reregistrations_ = 0;
};

// Joins the chunks of a trace again. Consecutive chunks belong to one trace
// when they have the same TraceType and TimeStamp and every chunk but the
// last is full (2002 bytes). A trace whose last chunk is full cannot be
// told complete from its chunk alone; it stays pending until a chunk that
// does not continue it arrives, or until Flush.
class TraceAssembler {
 public:
  // Adds a chunk; appends the traces it completes (none, one or two) to
  // `complete`.
  void Add(TraceChunk chunk, std::vector<TraceChunk>& complete);
  // Hands out the pending trace; false when there is none.
  bool Flush(TraceChunk& trace);
  bool Pending() const { return pending_; }

 private:
  TraceChunk current_;
  bool pending_ = false;
};

}  // namespace corvanta
