# Station test core: start-up and modes (src/main.cpp), the serial link with its frames
# and dispatcher, the test manager and the bench menu.
vq_component(vq_stn_core SOURCES src/stn_log.cpp)
target_include_directories(vq_stn_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
