# Menu pages II: the display page, the LED effects page and the remote pairing page. They close through the shell, which opens them.
vq_component(vq_menu_pages2
  SOURCES src/pages/page_display.cpp src/pages/page_led.cpp src/pages/page_remote.cpp
  LIBS vq_menu_pages1 vq_menu_shell vq_menu_base vq_menu_settings lvgl)
target_include_directories(vq_menu_pages2 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/pages)
