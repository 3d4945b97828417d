# Menu pages IV: the Format SD card page with its format worker and the Reset recording
# settings page with its reset worker. They close through the shell, which opens them.
vq_component(vq_menu_pages4
  SOURCES src/pages/page_format.cpp src/pages/page_format_worker.cpp
          src/pages/page_reset.cpp src/pages/page_reset_worker.cpp
  LIBS vq_menu_pages1 vq_menu_shell vq_menu_base vq_menu_settings vq_sdcard lvgl)
target_include_directories(vq_menu_pages4 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/pages)

vq_integration_test(menu_page_format_test SOURCES test/page_format_test.cpp test/pages1_board.cpp
  test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp LIBS vq_menu_pages4)
vq_integration_test(menu_page_reset_test SOURCES test/page_reset_test.cpp test/label_check.cpp test/pages1_board.cpp
  test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp LIBS vq_menu_pages4)
vq_integration_test(menu_page_format_board_test SOURCES test/page_format_board_test.cpp test/pages1_board.cpp
  test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp LIBS vq_menu_pages4 TIMEOUT 300)
