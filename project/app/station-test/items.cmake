# Station test items and screens: the 26 test items (automatic, operator-judged and
# long-running) and the display layer with its screens.
find_package(PkgConfig REQUIRED)
pkg_check_modules(STN_ALSA REQUIRED IMPORTED_TARGET alsa)

vq_component(vq_stn_items
  SOURCES src/item_table.cpp src/item_util.cpp
          src/item_flash.cpp src/item_clock.cpp src/item_sdcard.cpp src/item_power.cpp src/item_station.cpp
          src/item_identity.cpp src/item_ddr.cpp src/item_boards.cpp
          src/item_backlight.cpp src/item_players.cpp src/item_outputs.cpp src/item_keys.cpp src/item_led.cpp
          src/item_esp82.cpp src/item_head_tracker.cpp src/item_buzzer.cpp src/item_motor_fan.cpp src/item_mic.cpp
          src/stn_hal.cpp src/stn_ui_main.cpp src/stn_ui_detail.cpp src/stn_ui_run_all.cpp src/stn_ui_overlay.cpp
  LIBS vq_stn_core vq_devctl_client vq_vendor_storage vq_sdcard vq_beeper vq_sysfs vq_keyboard_subscriber
       vq_shm_rwlock vq_disp_port vq_sysclock lvgl PkgConfig::STN_ALSA)
target_include_directories(vq_stn_items PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)

vq_integration_test(item_auto_test SOURCES test/item_auto_test.cpp test/item_kit.cpp LIBS vq_stn_items vq_vendor_storage)
vq_integration_test(item_manual_test SOURCES test/item_manual_test.cpp test/item_kit.cpp
  LIBS vq_stn_items vq_rgbled_client vq_thumb_test_clip)
vq_integration_test(stn_ui_test SOURCES test/stn_ui_test.cpp LIBS vq_stn_items vq_rockit)
vq_integration_test(item_program_test SOURCES test/item_program_test.cpp test/stn_test_link.cpp LIBS vq_thumb_test_clip)
