# The signature reader: files.xml.sig and the manifest's signing time.
launcher_fuzz_target(signature engine)
