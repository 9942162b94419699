# The streaming decoder of the transfer pipeline over a working list, and the
# parallel bzip2 decoder against the sequential one.
launcher_fuzz_target(decoder engine)
launcher_fuzz_target(bzip2_parallel engine)
