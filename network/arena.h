#ifndef QUORVALE_NETWORK_ARENA_H_
#define QUORVALE_NETWORK_ARENA_H_

#include <cstddef>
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
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Room for count elements (count > 0), not initialised.
  T* allocate(size_t count) {
    if (count <= capacity_ - used_) {
      T* run = chunk_ + used_;
      used_ += count;
      return run;
    }
    if (count > chunkSize_ / 16) return newBlock(count);
    chunk_ = newBlock(chunkSize_);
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

  const size_t chunkSize_;
  std::vector<std::unique_ptr<T[]>> blocks_;
  T* chunk_ = nullptr;  // the chunk that small runs are cut from
  size_t used_ = 0;
  size_t capacity_ = 0;
};

#endif  // QUORVALE_NETWORK_ARENA_H_
