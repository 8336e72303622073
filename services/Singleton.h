#pragma once
// Process-wide services: one instance per type, created on first use.
//
// The instance registers itself while its base part is built, so a call that comes back
// into getInstance while the object is still being constructed (the logger reading the ini
// store while the store logs a warning) finds it instead of building a second one. Later
// calls ignore their arguments. Destroying the instance clears the accessor.

#include <utility>

template <class T>
class Singleton {
public:
    template <class... Args>
    static T* getInstance(Args&&... args) {
        if (!s_base) new T(std::forward<Args>(args)...);
        return peekInstance();
    }
    // The instance if there is one; never creates it.
    static T* peekInstance() { return s_base ? static_cast<T*>(s_base) : nullptr; }
    static void destroyInstance() { delete peekInstance(); }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

protected:
    Singleton() {
        if (!s_base) s_base = this;
    }
    ~Singleton() {
        if (s_base == this) s_base = nullptr;
    }

private:
    static inline Singleton* s_base = nullptr;
};
