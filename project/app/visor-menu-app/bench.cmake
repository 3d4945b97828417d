# Benchmark program of the menu's key-to-frame path (scripts/bench/menu_key runs it).
vq_program(menu_key_bench SOURCES bench/menu_key_bench.cpp LIBS vq_rockit_vo)
