#include "web/browser_open.hpp"

namespace radioprog {

std::string redirect_page(const std::string& url) {
  // The address is the program's own (digits, letters and ":/#="): nothing in it needs quoting.
  return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>radioprog-web</title>\n"
         "<meta http-equiv=\"refresh\" content=\"0; url=" +
         url + "\">\n<script>location.replace(\"" + url +
         "\");</script></head>\n<body><p><a href=\"" + url +
         "\">Open radioprog-web</a></p></body></html>\n";
}

}  // namespace radioprog
