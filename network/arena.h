#ifndef QUORVALE_NETWORK_ARENA_H_
#define QUORVALE_NETWORK_ARENA_H_

#include <cstddef>
#include <future>
#include <memory>
#include <vector>

// Append-only storage of runs of T at stable addresses: a run, once handed
// out, stays in place until the arena is destroyed or truncated below it.
// Small runs are cut from chunks of chunkSize elements; a run of more than
// a sixteenth of a chunk gets a block of exactly its size, so at most a
// sixteenth of a chunk is left unused at its end.
//
// Memory is taken from the allocator without being written to, so pages
// that no run reaches cost nothing.
template <typename T>
class Arena {
 public:
  // Where the arena stands, to go back to with truncate.
  struct Mark {
    size_t blocks = 0;
    T* chunk = nullptr;
    size_t used = 0;
    size_t capacity = 0;
  };

  explicit Arena(size_t chunkSize) : chunkSize_(chunkSize) {}
  ~Arena() { setFillAhead(false); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // While on, each chunk taken has the next one made ready on a thread of
  // its own, its pages written to once: the kernel's clearing of the pages,
  // which a quick filler such as a data file's read would otherwise wait
  // for, then overlaps the filling of the chunk at hand. Off, the chunk made
  // ready and not taken is given back.
  void setFillAhead(bool on) {
    fillAhead_ = on;
    if (on && !ahead_.valid()) fillNextAhead();
    if (!on && ahead_.valid()) delete[] ahead_.get();
  }

  // Room for count elements (count > 0), not initialised.
  T* allocate(size_t count) {
    if (count <= capacity_ - used_) {
      T* run = chunk_ + used_;
      used_ += count;
      return run;
    }
    if (count > chunkSize_ / 16) return newBlock(count);
    chunk_ = newChunk();
    used_ = count;
    capacity_ = chunkSize_;
    return chunk_;
  }

  Mark mark() const { return {blocks_.size(), chunk_, used_, capacity_}; }

  // Releases every run handed out after the mark was taken.
  void truncate(const Mark& mark) {
    blocks_.resize(mark.blocks);
    chunk_ = mark.chunk;
    used_ = mark.used;
    capacity_ = mark.capacity;
  }

 private:
  T* newBlock(size_t count) {
    blocks_.emplace_back(new T[count]);
    return blocks_.back().get();
  }

  T* newChunk() {
    blocks_.emplace_back(ahead_.valid() ? ahead_.get() : new T[chunkSize_]);
    if (fillAhead_) fillNextAhead();
    return blocks_.back().get();
  }

  void fillNextAhead() {
    ahead_ = std::async(std::launch::async, [size = chunkSize_] {
      T* chunk = new T[size];
      constexpr size_t kPage = 4096;
      auto* bytes = reinterpret_cast<unsigned char*>(chunk);
      for (size_t at = 0; at < size * sizeof(T); at += kPage) bytes[at] = 0;
      return chunk;
    });
  }

  const size_t chunkSize_;
  std::vector<std::unique_ptr<T[]>> blocks_;
  T* chunk_ = nullptr;  // the chunk that small runs are cut from
  size_t used_ = 0;
  size_t capacity_ = 0;
  bool fillAhead_ = false;
  std::future<T*> ahead_;  // the next chunk, being made ready
};

#endif  // QUORVALE_NETWORK_ARENA_H_
