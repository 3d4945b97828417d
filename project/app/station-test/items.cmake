# Station test items and screens: the 26 test items (automatic, operator-judged and
# long-running) and the display layer with its screens.
find_package(PkgConfig REQUIRED)
pkg_check_modules(STN_ALSA REQUIRED IMPORTED_TARGET alsa)

vq_layer(vq_stn_items DIRS src/items src/screens
  SOURCES src/items/item_table.cpp src/items/item_util.cpp src/items/item_rest.cpp
          src/items/item_flash.cpp src/items/item_clock.cpp src/items/item_sdcard.cpp src/items/item_power.cpp
          src/items/item_station.cpp src/items/item_identity.cpp src/items/item_ddr.cpp src/items/item_boards.cpp
          src/items/item_backlight.cpp src/items/item_players.cpp src/items/item_outputs.cpp src/items/item_keys.cpp
          src/items/item_led.cpp src/items/item_esp82.cpp src/items/item_head_tracker.cpp src/items/item_buzzer.cpp
          src/items/item_motor_fan.cpp src/items/item_mic.cpp
          src/screens/stn_hal.cpp src/screens/stn_ui_main.cpp src/screens/stn_ui_detail.cpp
          src/screens/stn_ui_run_all.cpp src/screens/stn_ui_overlay.cpp
  LIBS vq_stn_core vq_devctl_client vq_vendor_storage vq_sdcard vq_beeper vq_sysfs vq_keyboard_subscriber vq_rest_note
       vq_shm_rwlock vq_disp_port vq_sysclock lvgl PkgConfig::STN_ALSA)

vq_integration_test(item_auto_test SOURCES test/item_auto_test.cpp test/item_kit.cpp LIBS vq_stn_items vq_vendor_storage)
vq_integration_test(item_manual_test SOURCES test/item_manual_test.cpp test/item_kit.cpp
  LIBS vq_stn_items vq_rgbled_client vq_thumb_test_clip)
vq_integration_test(stn_ui_test SOURCES test/stn_ui_test.cpp LIBS vq_stn_items vq_rockit)
vq_integration_test(item_program_test SOURCES test/item_program_test.cpp test/stn_test_link.cpp
  LIBS vq_thumb_test_clip vq_rgbled_client vq_devctl_client)
