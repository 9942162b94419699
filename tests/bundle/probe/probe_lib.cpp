// A library whose symbol versions and C library needs the player bundle's
// checks look at. PROBE_STARTS makes it need the C library's newest start-up
// version, as a program built on the same system does; without it, the library
// needs only the oldest version of the C library (getpid's).

#include <unistd.h>

extern "C" {

#ifdef PROBE_STARTS
int __libc_start_main(int (*)(int, char**, char**), int, char**, void (*)(), void (*)(), void (*)(), void*);
#endif

int probe_one()
{
    return 1;
}

int probe_two()
{
    return 2;
}

int probe_pid()
{
    return static_cast<int>(getpid());
}

int (*probe_start())(int (*)(int, char**, char**), int, char**, void (*)(), void (*)(), void (*)(), void*)
{
#ifdef PROBE_STARTS
    return &__libc_start_main;
#else
    return nullptr;
#endif
}
}
