/* Sticky tooltip 1.0 (our version): elements that carry a novel-intro
 * attribute show its text in the tooltip box introBox next to the mouse; a
 * click on the box keeps it open until the next click. Then the ranking
 * page's two calls into the program. */
var stickytooltip = {
  tooltipoffsets: [20, -30],  // x and y offset of the box from the mouse
  stickybox: null,
  isdocked: false,

  positiontooltip: function (box, e) {
    var doc = document.documentElement;
    var x = e.pageX + this.tooltipoffsets[0];
    var y = e.pageY + this.tooltipoffsets[1];
    var right = (window.pageXOffset || doc.scrollLeft) + doc.clientWidth;
    var bottom = (window.pageYOffset || doc.scrollTop) + doc.clientHeight;
    if (x + box.offsetWidth > right) x = e.pageX - box.offsetWidth - this.tooltipoffsets[0];
    if (y + box.offsetHeight > bottom) y = bottom - box.offsetHeight - 4;
    box.style.left = Math.max(0, x) + "px";
    box.style.top = Math.max(0, y) + "px";
  },

  showbox: function (box, text, e) {
    box.textContent = text;
    box.style.display = "block";
    this.positiontooltip(box, e);
  },

  hidebox: function (box) {
    if (!this.isdocked) box.style.display = "none";
  },

  init: function (attribute, boxid) {
    var self = this;
    function target(e) {
      for (var n = e.target; n && n.getAttribute; n = n.parentNode) {
        if (n.getAttribute(attribute) !== null) return n;
      }
      return null;
    }
    document.addEventListener("mouseover", function (e) {
      var box = document.getElementById(boxid), t = target(e);
      if (box && t && !self.isdocked) self.showbox(box, t.getAttribute(attribute), e);
    });
    document.addEventListener("mousemove", function (e) {
      var box = document.getElementById(boxid);
      if (box && target(e) && !self.isdocked) self.positiontooltip(box, e);
    });
    document.addEventListener("mouseout", function (e) {
      var box = document.getElementById(boxid);
      if (box && target(e)) self.hidebox(box);
    });
    document.addEventListener("click", function (e) {
      var box = document.getElementById(boxid);
      if (!box) return;
      if (self.isdocked) {
        self.isdocked = false;
        box.style.display = "none";
      } else if (target(e)) {
        self.isdocked = true;
      }
    });
  }
};

stickytooltip.init("novel-intro", "introBox");

function textOf(v) {
  return v == null ? "" : String(v);
}

function gotoUrl(url) {
  if (typeof loading === "function") loading();
  try {
    window.external.gotoUrl(textOf(url));
  } catch (e) {
  }
}

function gotoBook(bookname, bookid, lastinfo) {
  try {
    window.external.gotoBook(textOf(bookname), textOf(bookid), textOf(lastinfo));
  } catch (e) {
  }
}
