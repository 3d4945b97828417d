# Benchmark program of the serial link's reply time (scripts/bench/stn_reply runs it): the
# real dispatcher and serial writer with the stand-in commands of the program tests.
vq_program(stn_reply_bench SOURCES bench/stn_reply_bench.cpp test/stn_core_fake_parts.cpp LIBS vq_stn_core)
