#include "storage/ordered_texts.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

void writeInOrder(size_t runs, int threads, const std::function<void(size_t run, TextChunk& out)>& make,
                  const std::function<void(std::string_view text)>& write) {
  // What a run has made, once done.
  struct Made {
    TextChunk text;
    bool done = false;
  };
  const size_t workers = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), runs);
  if (workers <= 1) {
    // No thread to share the work with: each run is made and written in turn.
    for (size_t run = 0; run < runs; ++run) {
      TextChunk text;
      make(run, text);
      write(text.text());
    }
    return;
  }
  std::vector<Made> made(runs);
  const size_t ahead = 2 * workers;  // runs made and not yet written, at most
  std::mutex mutex;
  std::condition_variable changed;
  size_t taken = 0;    // runs handed to a worker
  size_t written = 0;  // runs written

  auto work = [&] {
    for (;;) {
      size_t run;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return taken == runs || taken < written + ahead; });
        if (taken == runs) return;
        run = taken++;
      }
      TextChunk text;
      make(run, text);
      {
        std::lock_guard lock(mutex);
        made[run] = {std::move(text), true};
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers);
  for (size_t i = 0; i < workers; ++i) pool.emplace_back(work);
  for (; written < runs;) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return made[written].done; });
    }
    write(made[written].text.text());
    made[written].text.release();
    {
      std::lock_guard lock(mutex);
      ++written;
    }
    changed.notify_all();
  }
  for (std::thread& thread : pool) thread.join();
}
