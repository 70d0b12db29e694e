// A growable 8-bit text on the C heap. The block libraries carry no C++ exception run time:
// statically linked into a DLL it allocates at every load and frees nothing at unload, so
// their code uses this instead of std::string. Running out of memory ends the process, as
// an exception leaving a noexcept export would.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace block {

class Text {
 public:
  Text() = default;
  explicit Text(std::string_view text) { append(text); }
  Text(Text&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Text& operator=(Text&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = nullptr;
      other.size_ = other.capacity_ = 0;
    }
    return *this;
  }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { std::free(data_); }

  Text& append(std::string_view text) {
    if (text.empty()) return *this;
    reserve(size_ + text.size());
    std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
    data_[size_] = '\0';
    return *this;
  }
  void clear() {
    size_ = 0;
    if (data_) data_[0] = '\0';
  }

  std::string_view view() const { return {data_ ? data_ : "", size_}; }
  const char* c_str() const { return data_ ? data_ : ""; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  void reserve(std::size_t size) {
    if (size < capacity_) return;
    std::size_t capacity = capacity_ ? capacity_ : 32;
    while (capacity <= size) capacity *= 2;
    char* data = static_cast<char*>(std::realloc(data_, capacity));
    if (!data) std::abort();
    data_ = data;
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // bytes allocated, the NUL included
};

}  // namespace block
