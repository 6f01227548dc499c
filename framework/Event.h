// SPDX-License-Identifier: MIT
// A framework event: a handler together with the object it runs on. Raising an event with no
// handler attached does nothing.
#pragma once

namespace vst2fw {

template <typename... Args>
class Event {
public:
    template <typename Object, void (Object::*Method)(Args...)>
    void attach(Object* object) {
        object_ = object;
        thunk_ = [](void* self, Args... args) { (static_cast<Object*>(self)->*Method)(args...); };
    }
    void operator()(Args... args) const {
        if (thunk_ != nullptr) thunk_(object_, args...);
    }

private:
    void* object_ = nullptr;
    void (*thunk_)(void*, Args...) = nullptr;
};

}  // namespace vst2fw
