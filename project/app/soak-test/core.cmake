# Soak core: start-up, run state and workflow, failure arbiter, results and reports,
# monitor, hardware and process helpers.
vq_component(vq_soak_core
  SOURCES src/ag_log.cpp src/ag_clock.cpp src/ag_sysfs.cpp src/ag_proc.cpp src/ag_worker.cpp
          src/ag_fan.cpp src/ag_led.cpp src/ag_buzzer.cpp src/ag_panel.cpp src/ag_sensors.cpp
          src/ag_text.cpp src/ag_arbiter.cpp src/ag_report.cpp src/ag_vendor.cpp
          src/ag_runstate.cpp src/ag_monitor.cpp src/ag_workflow.cpp src/ag_rest.cpp
  LIBS vq_sysfs vq_beeper vq_vendor_storage vq_fdio vq_rest_note vq_tools_pid)
target_include_directories(vq_soak_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)

# The stand-ins run the real player control (src/scenario_player.cpp) when a test asks,
# and the real closing steps of a crash and of the start.
add_library(vq_soak_core_testfakes STATIC test/fake_clock.cpp test/stage_fakes.cpp test/soak_files.cpp
            src/scenario_player.cpp src/scenario_settings.cpp src/scenario_rest.cpp)
target_link_libraries(vq_soak_core_testfakes PUBLIC vq_soak_core vq_testkit vq_settings_reader vq_devctl_client)
target_include_directories(vq_soak_core_testfakes PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/test)
vq_integration_test(soak_helpers_test SOURCES test/soak_helpers_test.cpp LIBS vq_soak_core_testfakes)
vq_integration_test(soak_report_test SOURCES test/soak_report_test.cpp LIBS vq_soak_core_testfakes)
vq_integration_test(soak_monitor_test SOURCES test/soak_monitor_test.cpp LIBS vq_soak_core_testfakes)
vq_integration_test(soak_workflow_test SOURCES test/soak_workflow_test.cpp LIBS vq_soak_core_testfakes)

# SoakTest's start-up with the stand-in stages and screens, for the start-up test.
add_executable(soak_main_standin src/main.cpp)
target_link_libraries(soak_main_standin PRIVATE vq_soak_core_testfakes)
set_target_properties(soak_main_standin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
vq_integration_test(soak_main_test SOURCES test/soak_main_test.cpp LIBS vq_thumb_test_clip)
target_compile_definitions(soak_main_test PRIVATE SOAK_STANDIN="$<TARGET_FILE:soak_main_standin>")
add_dependencies(soak_main_test soak_main_standin)
vq_unit_test(soak_text_test SOURCES test/soak_text_test.cpp LIBS vq_soak_core)
vq_integration_test(soak_watchdog_test SOURCES test/soak_watchdog_test.cpp TIMEOUT 400)
add_dependencies(soak_watchdog_test soak_main_standin wdt_standin vq_watchdog)
# The whole program in the board (bin/SoakTest, built with both parts).
vq_integration_test(soak_resume_test SOURCES test/soak_resume_test.cpp TIMEOUT 400)
