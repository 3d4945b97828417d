# Station test core: start-up and modes (src/core/main.cpp), the serial link with its
# frames and dispatcher, the test manager and the bench menu.
vq_layer(vq_stn_core DIRS src/core
  SOURCES src/core/stn_log.cpp src/core/stn_serial.cpp src/core/stn_frames.cpp src/core/stn_dispatcher.cpp
          src/core/test_mgr.cpp src/core/cli_menu.cpp src/core/stn_startup.cpp src/core/stn_esp82_ver.cpp
          src/core/stn_child.cpp src/core/stn_serial_queue.cpp src/core/stn_serial_wait.cpp
  LIBS vq_serial_line vq_sysfs vq_vendor_storage vq_factory_mark)

vq_unit_test(stn_core_frames_test SOURCES test/stn_core_frames_test.cpp LIBS vq_stn_core)
vq_unit_test(stn_core_dispatcher_test SOURCES test/stn_core_dispatcher_test.cpp LIBS vq_stn_core util
             EMULATOR_SKIP "qemu-arm 7.2 does not carry B921600 through a pty's termios"
             EMULATOR_SKIP_CASES StnSerial.OpenSetsRawModeAndTableRates)
# The drain test stands in for serial_output_queued (its own object in the library).
vq_unit_test(stn_core_drain_test SOURCES test/stn_core_drain_test.cpp LIBS vq_stn_core util)
vq_unit_test(stn_core_test_mgr_test SOURCES test/stn_core_test_mgr_test.cpp LIBS vq_stn_core)
vq_unit_test(stn_core_cli_menu_test SOURCES test/stn_core_cli_menu_test.cpp LIBS vq_stn_core)

# The program's start-up and modes with stand-ins for the commands and items: the test
# build "StationTest" lives in its own folder so that it never shadows the real one.
add_executable(stn_core_fake_program src/core/main.cpp test/stn_core_fake_parts.cpp)
target_link_libraries(stn_core_fake_program PRIVATE vq_stn_core)
set_target_properties(stn_core_fake_program PROPERTIES OUTPUT_NAME StationTest
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/stn_core_fake)
vq_integration_test(stn_core_program_test SOURCES test/stn_core_program_test.cpp test/stn_test_link.cpp)
target_compile_definitions(stn_core_program_test PRIVATE
  STN_PROGRAM="$<TARGET_FILE:stn_core_fake_program>")
add_dependencies(stn_core_program_test stn_core_fake_program)
