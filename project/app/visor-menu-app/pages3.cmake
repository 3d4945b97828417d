# Menu pages III: the OSD status page, the date and time page and the About page. They close through the shell, which opens them.
vq_component(vq_menu_pages3
  SOURCES src/pages/page_status.cpp src/pages/page_datetime.cpp src/pages/page_about.cpp
  LIBS vq_menu_pages1 vq_menu_shell vq_menu_base vq_menu_settings lvgl)
target_include_directories(vq_menu_pages3 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/src/pages)
