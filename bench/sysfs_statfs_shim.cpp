// Preloaded into lm-sensors' `sensors` by bench_hardware: libsensors only reads /sys when statfs calls it a
// sysfs, and the benchmark's /sys is a generated tree bind-mounted there. Nothing else is changed.
#include <cstring>
#include <dlfcn.h>
#include <linux/magic.h>
#include <sys/statfs.h>

extern "C" int statfs(const char* path, struct statfs* buffer)
{
    using Real = int (*)(const char*, struct statfs*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "statfs"));
    const int rc = real(path, buffer);
    if (rc == 0 && std::strcmp(path, "/sys") == 0)
        buffer->f_type = SYSFS_MAGIC;
    return rc;
}

extern "C" int statfs64(const char* path, struct statfs64* buffer)
{
    using Real = int (*)(const char*, struct statfs64*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "statfs64"));
    const int rc = real(path, buffer);
    if (rc == 0 && std::strcmp(path, "/sys") == 0)
        buffer->f_type = SYSFS_MAGIC;
    return rc;
}
