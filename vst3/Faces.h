// The plumbing of a VST3 object in C++: each interface the host sees is a face, a pointer to that interface's
// table of functions followed by the object it belongs to, so a function the host calls with the face finds
// its object; texts in the interfaces' UTF-16.
#pragma once

#include "vst3/Interfaces.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ferrox {
namespace vst3 {

template <class Owner> struct Face {
    const void* table;
    Owner* owner;
};

template <class Owner> Owner& ownerOf(void* self) {
    return *static_cast<Face<Owner>*>(self)->owner;
}

// FUnknown's three for every face of Owner, answered by the object's query, ref and unref; each face's table
// opens with unknownOf<Owner>.
template <class Owner> struct FaceUnknown {
    static v3_result V3_API queryInterface(void* face, const v3_tuid iid, void** obj) {
        return ownerOf<Owner>(face).query(iid, obj);
    }
    static uint32_t V3_API addRef(void* face) { return ownerOf<Owner>(face).ref(); }
    static uint32_t V3_API release(void* face) { return ownerOf<Owner>(face).unref(); }
};
template <class Owner>
inline constexpr v3_funknown unknownOf = {FaceUnknown<Owner>::queryInterface, FaceUnknown<Owner>::addRef,
                                          FaceUnknown<Owner>::release};

// The end of every query: the face found (counted as one more reference) or, with none, no interface.
template <class Owner> v3_result handOut(Owner& owner, Face<Owner>* face, void** obj) {
    if (!face) {
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    owner.ref();
    *obj = face;
    return V3_OK;
}

// The table of an interface pointer: object points at a pointer to it.
template <class Table> Table& tableOf(void* object) {
    return **static_cast<Table**>(object);
}

// The functions of interface T of the host's object: every table opens with FUnknown's three, which the C++
// rendition of the interfaces leaves out of T itself. calls<v3_bstream>(stream).read(stream, ...).
template <class T> struct AfterUnknown {
    v3_funknown unknown;
    T calls;
};
template <class T> T& calls(void* object) {
    return tableOf<AfterUnknown<T>>(object).calls;
}

// Adds a reference to an interface the host handed over; releases it.
inline void retain(void* object) {
    if (object) tableOf<v3_funknown>(object).ref(object);
}
inline void releaseObject(void* object) {
    if (object) tableOf<v3_funknown>(object).unref(object);
}

// The interface iid of the host's object, or null (with no reference kept) when it has none.
inline void* queryHost(void* object, const v3_tuid iid) {
    if (!object) return nullptr;
    void* out = nullptr;
    if (tableOf<v3_funknown>(object).query_interface(object, iid, &out) != V3_OK) return nullptr;
    return out;
}

// UTF-8 into the interfaces' UTF-16 (128 units with the terminating zero), cut at a whole character; a
// malformed byte becomes U+FFFD.
void toUtf16(const char* text, int16_t* out, size_t units);
inline void toUtf16(const std::string& text, v3_str_128 out) {
    toUtf16(text.c_str(), out, 128);
}
// UTF-16 up to its terminating zero or `units` units, into UTF-8.
std::string fromUtf16(const int16_t* text, size_t units = 128);

} // namespace vst3
} // namespace ferrox
