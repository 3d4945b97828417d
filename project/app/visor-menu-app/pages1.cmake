# Menu pages I: the shared page blocks, the channel page and the choice pages (codec,
# duration, language, transmit power, 3D). They close through the shell, which opens them.
set(MENU_PAGES1_SOURCES
  src/pages/page_blocks.cpp src/pages/page_channel.cpp src/pages/page_choice.cpp
  src/pages/page_codec.cpp src/pages/page_duration.cpp src/pages/page_language.cpp
  src/pages/page_power.cpp src/pages/page_3d.cpp)
vq_component(vq_menu_pages1 SOURCES ${MENU_PAGES1_SOURCES}
  LIBS vq_menu_shell vq_menu_base vq_devctl_client vq_osd_shm lvgl)
target_include_directories(vq_menu_pages1 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/pages)

vq_integration_test(menu_page_channel_test SOURCES test/page_channel_test.cpp test/pages1_board.cpp
  test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp LIBS vq_menu_pages1)
vq_integration_test(menu_page_choice_test SOURCES test/page_choice_test.cpp test/pages1_board.cpp
  test/menu_display.cpp test/shell_fakes.cpp test/video_files.cpp LIBS vq_menu_pages1)
