// An object made on the heap, or null when the memory cannot be had. The memory comes from
// malloc, which says so by returning null: a failed `new (std::nothrow)` still raises an
// exception inside the runtime, which cannot even be made when the address space is short
// (the run would end in std::terminate instead of a message).
#pragma once

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace tile_image {

template <typename T>
struct HeapObjectDeleter {
    void operator()(T* object) const {
        object->~T();
        std::free(object);
    }
};

template <typename T>
using HeapObject = std::unique_ptr<T, HeapObjectDeleter<T>>;

template <typename T, typename... Arguments>
HeapObject<T> makeHeapObject(Arguments&&... arguments) {
    void* memory = std::malloc(sizeof(T));
    if (memory == nullptr) {
        return nullptr;
    }
    return HeapObject<T>(new (memory) T(std::forward<Arguments>(arguments)...));
}

}  // namespace tile_image
