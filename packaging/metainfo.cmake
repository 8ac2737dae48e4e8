# Writes the AppStream metadata from org.radioset.Radioset.metainfo.xml.in: with the pictures of
# docs/pictures listed as screenshots when RADIOSET_PICTURES_URL says where they are published
# (an http(s) address, as software centres fetch them), without them otherwise.
# Included by packaging/CMakeLists.txt; by hand:
#   cmake -DRADIOSET_PICTURES_URL=https://HOST/PATH -DMETAINFO_OUT=FILE -P packaging/metainfo.cmake
set(pictures
  "parameters.png|The parameter page after three reads|读取三项参数后的参数设置页"
  "frequencies.png|The frequency page|频点设置页"
  "trace.png|The traffic trace: every frame with its meaning|通信记录：每一帧及其含义"
  "network-ports.png|Network ports saved in the window|在窗口中保存的网络端口"
  "trust.png|A self-signed TLS server's certificate, shown before it is trusted|自签名 TLS 服务器的证书，信任前先显示")
set(RADIOSET_SCREENSHOTS "")
if(RADIOSET_PICTURES_URL)
  if(NOT RADIOSET_PICTURES_URL MATCHES "^https?://[^/]+")
    message(FATAL_ERROR "RADIOSET_PICTURES_URL must be an http(s) address: ${RADIOSET_PICTURES_URL}")
  endif()
  string(REGEX REPLACE "/+$" "" base "${RADIOSET_PICTURES_URL}")
  set(kind " type=\"default\"")
  string(APPEND RADIOSET_SCREENSHOTS "  <screenshots>\n")
  foreach(p IN LISTS pictures)
    string(REPLACE "|" ";" fields "${p}")
    list(GET fields 0 file)
    list(GET fields 1 caption)
    list(GET fields 2 caption_zh)
    string(APPEND RADIOSET_SCREENSHOTS
      "    <screenshot${kind}>\n"
      "      <caption>${caption}</caption>\n"
      "      <caption xml:lang=\"zh_CN\">${caption_zh}</caption>\n"
      "      <image type=\"source\">${base}/${file}</image>\n"
      "    </screenshot>\n")
    set(kind "")
  endforeach()
  string(APPEND RADIOSET_SCREENSHOTS "  </screenshots>\n")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/org.radioset.Radioset.metainfo.xml.in ${METAINFO_OUT} @ONLY)
