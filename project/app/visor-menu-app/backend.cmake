# The menu's back-end modules: the FPGA video path, the LED apply, diopter control and
# the video thumbnails.
vq_component(vq_menu_backend
  SOURCES src/fpga_path.cpp src/fpga_feed.cpp src/led_apply.cpp
          src/diopter_model.cpp src/diopter_motor.cpp src/diopter.cpp
          src/player_run.cpp src/thumbnails_cache.cpp src/thumbnails_queue.cpp src/thumbnails_worker.cpp src/thumbnails_display.cpp
  LIBS vq_devctl_client vq_devctl_client_led vq_vendor_storage vq_menu_base vq_sysfs lvgl)
target_include_directories(vq_menu_backend PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)

vq_unit_test(menu_fpga_path_test SOURCES test/fpga_path_test.cpp LIBS vq_menu_backend)
vq_integration_test(menu_fpga_pulse_test SOURCES test/fpga_pulse_test.cpp LIBS vq_menu_backend)
vq_unit_test(menu_diopter_model_test SOURCES test/diopter_model_test.cpp LIBS vq_menu_backend)
vq_integration_test(menu_diopter_test SOURCES test/diopter_test.cpp test/menu_display.cpp LIBS vq_menu_backend)
vq_unit_test(menu_thumbnails_queue_test SOURCES test/thumbnails_queue_test.cpp LIBS vq_menu_backend)
vq_integration_test(menu_thumbnails_test
  SOURCES test/thumbnails_test.cpp test/menu_display.cpp LIBS vq_menu_backend vq_thumb_test_clip)
