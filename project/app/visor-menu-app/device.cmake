# The menu's devices: the FPGA video path and feed check, the LED apply, the player start
# and the display's set-up after it, the stop request, the clock and the firmware
# information (device/), the diopter screen, model and motor (diopter/) and the video
# thumbnails (thumbnails/).
vq_layer(vq_menu_device DIRS src/device src/diopter src/thumbnails
  SOURCES src/device/fpga_path.cpp src/device/fpga_feed.cpp src/device/led_apply.cpp src/device/player_run.cpp
          src/device/player_display.cpp src/device/menu_stop.cpp src/device/main_time.cpp src/device/fw_info.cpp
          src/diopter/diopter_model.cpp src/diopter/diopter_motor.cpp src/diopter/diopter.cpp
          src/thumbnails/thumbnails_cache.cpp src/thumbnails/thumbnails_queue.cpp src/thumbnails/thumbnails_worker.cpp
          src/thumbnails/thumbnails_display.cpp
  LIBS vq_menu_theme vq_menu_settings vq_devctl_client vq_devctl_client_led vq_vendor_storage vq_sysfs vq_disp_port
       lvgl)

vq_unit_test(menu_fw_info_test SOURCES test/fw_info_test.cpp LIBS vq_menu_device)
vq_unit_test(menu_fpga_path_test SOURCES test/fpga_path_test.cpp LIBS vq_menu_device)
vq_integration_test(menu_fpga_pulse_test SOURCES test/fpga_pulse_test.cpp LIBS vq_menu_device)
vq_unit_test(menu_diopter_model_test SOURCES test/diopter_model_test.cpp LIBS vq_menu_device)
vq_integration_test(menu_diopter_test SOURCES test/diopter_test.cpp test/menu_display.cpp LIBS vq_menu_device)
vq_unit_test(menu_thumbnails_queue_test SOURCES test/thumbnails_queue_test.cpp LIBS vq_menu_device)
vq_integration_test(menu_thumbnails_test
  SOURCES test/thumbnails_test.cpp test/menu_display.cpp LIBS vq_menu_device vq_thumb_test_clip)
