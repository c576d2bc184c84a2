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

// A library's functions listed once, as LIST(F) with F(name) for each function. In the table's struct,
// LIST(QV_LIBRARY_MEMBER) declares a pointer per function, named as the function, beside `bool loaded = false`.
#define QV_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define QV_LIBRARY_BIND(name) binder(table.name, #name);
// The table `Table` with every function of LIST bound from `soname`, or an empty one (`loaded` false, every
// function null) when the library or any of them is missing.
#define QV_BIND_LIBRARY(Table, soname, LIST)                                                                           \
    [] {                                                                                                               \
        Table table;                                                                                                   \
        ::qv::platform::LibraryBinder binder(soname);                                                                  \
        LIST(QV_LIBRARY_BIND)                                                                                          \
        table.loaded = binder.complete();                                                                              \
        return table.loaded ? table : Table {};                                                                        \
    }()
