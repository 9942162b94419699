# The streaming decoder of the transfer pipeline over a working list.
launcher_fuzz_target(decoder engine)
