# Station test commands: the info, test, control and optical commands of the station
# link, the local records and the start-up dump.
vq_component(vq_stn_commands
  SOURCES src/cmd_util.cpp src/info_cmd.cpp src/info_board.cpp src/info_smt.cpp src/test_cmd.cpp
          src/ctrl_cmd.cpp src/ctrl_rtc.cpp src/storage.cpp src/optical_cmd.cpp src/optical_motor.cpp
          src/optical_shift.cpp src/calib_dump.cpp
  LIBS vq_stn_core vq_vendor_storage vq_devctl_client vq_sysfs vq_settings_reader vq_sysclock)
target_include_directories(vq_stn_commands PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)

# Test side of the link (a pty, frames, hex) and stand-ins of the items' calls.
add_library(vq_stn_commands_testlink STATIC test/cmd_test_link.cpp test/items_fake.cpp)
target_link_libraries(vq_stn_commands_testlink PUBLIC vq_stn_core vq_testkit)

vq_unit_test(info_cmd_test SOURCES test/info_cmd_test.cpp LIBS vq_stn_commands)
foreach(t info_cmd_board_test ctrl_cmd_test test_cmd_test optical_cmd_test calib_dump_test storage_test)
  vq_integration_test(${t} SOURCES test/${t}.cpp LIBS vq_stn_commands vq_stn_commands_testlink)
endforeach()

# The whole program over its link (StationTest is defined after the three parts).
vq_integration_test(stn_cmds_program_test SOURCES test/stn_cmds_program_test.cpp test/stn_test_link.cpp LIBS vq_vendor_storage)
add_dependencies(stn_cmds_program_test StationTest)
