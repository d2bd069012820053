/* PNG transparency fix for Internet Explorer 6 (the role of DD_belatedPNG
 * 0.0.8a). The pages load it only for that browser, through a conditional
 * comment; every other browser draws PNG transparency itself, so there fix()
 * changes nothing. On Internet Explorer 6 it gives each matching element an
 * AlphaImageLoader filter in place of its PNG background or source. */
var DD_belatedPNG = {
  ns: "DD_belatedPNG",
  imgSize: {},

  isOldIE: function () {
    return !!(document.all && !window.XMLHttpRequest && navigator.userAgent.indexOf("MSIE 6") >= 0);
  },

  fixPng: function (el) {
    var filter = "progid:DXImageTransform.Microsoft.AlphaImageLoader";
    if (el.nodeName === "IMG" && /\.png$/i.test(el.src)) {
      var src = el.src;
      el.style.width = el.offsetWidth + "px";
      el.style.height = el.offsetHeight + "px";
      el.style.filter = filter + "(src='" + src.replace(/'/g, "%27") + "', sizingMethod='scale')";
      el.src = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
      return;
    }
    var bg = el.currentStyle ? el.currentStyle.backgroundImage : "";
    var match = /url\(["']?(.*?\.png)["']?\)/i.exec(bg || "");
    if (match) {
      el.style.backgroundImage = "none";
      el.style.filter = filter + "(src='" + match[1].replace(/'/g, "%27") + "', sizingMethod='crop')";
    }
  },

  fix: function (selector) {
    if (!this.isOldIE()) return;
    var all = selector === "*" ? document.getElementsByTagName("*") : [];
    if (selector !== "*" && window.jQuery) all = window.jQuery(selector).get();
    for (var i = 0; i < all.length; i++) this.fixPng(all[i]);
  }
};
