# Prints the SHA-256 of FILE and writes it beside it, as sha256sum would.
file(SHA256 ${FILE} digest)
get_filename_component(name ${FILE} NAME)
file(WRITE ${FILE}.sha256 "${digest}  ${name}\n")
message("${digest}  ${name}")
