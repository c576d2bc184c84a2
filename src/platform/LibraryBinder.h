#pragma once

#include <dlfcn.h>

namespace qv::platform {

// Opens a shared library by its soname for the life of the process (it is never closed: what it made may be in use
// on any thread) and binds functions from it. For a library opened at its first use instead of linked, whose
// loading would otherwise cost every start.
class LibraryBinder {
public:
    explicit LibraryBinder(const char* soname)
        : m_handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL))
    { }

    // Sets `function` to the library's `name`, or to null when the library or the symbol is missing.
    template <typename Function> void operator()(Function& function, const char* name)
    {
        function = m_handle ? reinterpret_cast<Function>(dlsym(m_handle, name)) : nullptr;
        m_complete = m_complete && function;
    }

    // Whether the library opened and every function bound so far was found.
    bool complete() const { return m_handle && m_complete; }

private:
    void* m_handle;
    bool m_complete = true;
};

} // namespace qv::platform
