# The fuzz targets, each a NAME_fuzz.cc with its seeds in NAME/: the one list that the libFuzzer
# build (CMakeLists.txt here), the seed replays of the ordinary build (replay.cmake) and
# tools/fuzz.sh (through the targets.txt the libFuzzer build writes) all take.
set(tessarin_fuzz_targets field_list field_file line_reader convert settings_reader decode
    record_source jobs)
