# Menu pages II: the display page, the LED effects page and the remote pairing page. They close through the shell, which opens them.
vq_component(vq_menu_pages2
  SOURCES src/pages/page_display.cpp src/pages/page_led.cpp src/pages/page_remote.cpp
  LIBS vq_menu_pages1 vq_menu_shell vq_menu_backend vq_menu_base vq_menu_settings vq_devctl_client lvgl)
target_include_directories(vq_menu_pages2 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/pages)

vq_integration_test(menu_page_display_test SOURCES test/page_display_test.cpp test/pages1_board.cpp
  test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp test/picture_files.cpp LIBS vq_menu_pages2)
vq_integration_test(menu_page_led_test SOURCES test/page_led_test.cpp test/pages1_board.cpp
  test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp LIBS vq_menu_pages2)
vq_integration_test(menu_page_remote_test SOURCES test/page_remote_test.cpp test/pages1_board.cpp
  test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp LIBS vq_menu_pages2)
