#pragma once
// TFbRef: the one way this program holds a Firebird interface object
// (attachment, transaction, statement, cursor, metadata, blob, service,
// parameter builder). The handle owns one reference and gives it back when it
// goes (release, or dispose for a builder), on every path: a call that
// throws halfway leaks nothing. Calls that end an object themselves (detach,
// commit, rollback, free, close) are followed by Dismissed(), as the object
// is gone then.
//
// Usable with the Firebird types only declared; the types must be complete
// where a handle is destroyed (the .cpp files of the client wrapper).
// Move-only; one thread at a time.
#include <atomic>
#include <utility>

namespace qelm {

// How many Firebird objects the handles own now, in the whole process. A
// number that grows over repeated work that ends clean is a leak.
long LiveFirebirdObjects();

namespace detail {
extern std::atomic<long> gLiveFirebirdObjects;
}

template <typename T>
class TFbRef {
 public:
  TFbRef() = default;
  explicit TFbRef(T* object) { Reset(object); }
  ~TFbRef() { Reset(); }
  TFbRef(TFbRef&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
  TFbRef& operator=(TFbRef&& other) noexcept {
    if (this != &other) {
      Reset();
      FObject = std::exchange(other.FObject, nullptr);
    }
    return *this;
  }
  TFbRef(const TFbRef&) = delete;
  TFbRef& operator=(const TFbRef&) = delete;

  T* Get() const { return FObject; }
  T* operator->() const { return FObject; }
  explicit operator bool() const { return FObject != nullptr; }

  // Gives back the reference held (if any) and takes object.
  void Reset(T* object = nullptr) {
    if (FObject) {
      Drop(FObject);
      detail::gLiveFirebirdObjects.fetch_sub(1, std::memory_order_relaxed);
    }
    FObject = object;
    if (object) detail::gLiveFirebirdObjects.fetch_add(1, std::memory_order_relaxed);
  }
  // The object ended itself (a detach, commit, rollback, free or close that
  // succeeded): forget it without giving anything back.
  void Dismissed() {
    if (FObject) detail::gLiveFirebirdObjects.fetch_sub(1, std::memory_order_relaxed);
    FObject = nullptr;
  }

 private:
  static void Drop(T* object) {
    if constexpr (requires { object->dispose(); })
      object->dispose();
    else
      object->release();
  }

  T* FObject = nullptr;
};

}  // namespace qelm
