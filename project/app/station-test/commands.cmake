# Station test commands: the info, test, control and optical commands of the station
# link, the local records and the start-up dump.
vq_layer(vq_stn_commands DIRS src/commands
  SOURCES src/commands/cmd_util.cpp src/commands/info_cmd.cpp src/commands/info_board.cpp src/commands/info_smt.cpp
          src/commands/test_cmd.cpp src/commands/ctrl_cmd.cpp src/commands/ctrl_rtc.cpp src/commands/storage.cpp
          src/commands/optical_cmd.cpp src/commands/optical_motor.cpp src/commands/optical_shift.cpp
          src/commands/calib_dump.cpp
  LIBS vq_stn_core vq_vendor_storage vq_devctl_client vq_sysfs vq_settings_reader vq_sysclock)

# Test side of the link (a pty, frames, hex) and stand-ins of the items' calls.
add_library(vq_stn_commands_testlink STATIC test/cmd_test_link.cpp test/items_fake.cpp)
target_link_libraries(vq_stn_commands_testlink PUBLIC vq_stn_core vq_testkit)

vq_unit_test(info_cmd_test SOURCES test/info_cmd_test.cpp LIBS vq_stn_commands)
foreach(t info_cmd_board_test ctrl_cmd_test test_cmd_test optical_cmd_test calib_dump_test storage_test)
  vq_integration_test(${t} SOURCES test/${t}.cpp LIBS vq_stn_commands vq_stn_commands_testlink)
endforeach()

# The whole program over its link.
vq_integration_test(stn_cmds_program_test SOURCES test/stn_cmds_program_test.cpp test/stn_test_link.cpp LIBS vq_vendor_storage)
add_dependencies(stn_cmds_program_test StationTest)
