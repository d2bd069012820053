/* lumvel page script: shared by the library, ranking and comment pages.
 * Several functions act on elements that only the service's markup brings
 * into those pages; each does nothing while its elements are missing.
 * Texts from the program are inserted as text; only list and chapter markup
 * that the program builds is inserted as markup. */

var speed = 30;          // auto-scroll tick in milliseconds
var static_domain = "";  // base address of the service's static files
var timer = null;        // auto-scroll interval
var lastScrollTop = -1;
var haveReadChapterIDs = [];
var readChapterID = "";

function $id(id) {
  return document.getElementById(id);
}

function setText(id, text) {
  var e = $id(id);
  if (e) e.textContent = text == null ? "" : String(text);
}

function callExternal(name, args) {
  try {
    var ext = window.external;
    if (ext && typeof ext[name] === "function") return ext[name].apply(ext, args || []);
  } catch (e) {
  }
  return undefined;
}

/* Auto-scroll. */
function initialize() {
  if (timer) clearInterval(timer);
  lastScrollTop = -1;
  timer = setInterval(scrollwindow, speed);
}

function sc() {
  if (timer) clearInterval(timer);
  timer = null;
}

function scrollwindow() {
  var top = document.documentElement.scrollTop || document.body.scrollTop;
  if (top === lastScrollTop) {
    sc();
    setTimeout(NextPage, 1000);
    return;
  }
  lastScrollTop = top;
  window.scrollBy(0, 1);
}

function changeSpeed(s) {
  var value = parseInt(s, 10);
  if (!isNaN(value) && value > 0) speed = value;
  if (timer) initialize();
}

/* Commands forwarded to the program. */
function PreviousPage() { callExternal("PreviousPage"); }
function NextPage() { callExternal("nextpage"); }
function HomePage() { callExternal("HomePage"); }
function AddBookShelf() { callExternal("AddBookShelf"); }
function BookGrade() { callExternal("BookGrade"); }
function RefreshContent() { callExternal("RefreshContent"); }
function ChangeSource() { callExternal("ChangeSource"); }
function showChapterList() { callExternal("showChapterList"); }
function GoToRead() { callExternal("GoToRead"); }
function ExportNovel() { callExternal("ExportNovel"); }
function DocumentReady() { callExternal("DocumentReady"); }
function Browser(ID) { callExternal("Browser", [ID]); }

function CategoryHtml(c, s, p) {
  c = parseInt(c, 10) || 0;
  s = parseInt(s, 10) || 0;
  p = parseInt(p, 10) || 0;
  if (p < 1) p = 1;
  callExternal("CategoryHtml", [c, s, p]);
}

function ReadSource(sid, url) {
  var box = $id("sourceBox");
  if (box) box.style.display = "none";
  callExternal("ReadSource", [sid, url]);
}

/* Full screen. */
function fullScreen() {
  var button = $id("fullScreenBtn");
  if (button) {
    button.className = "quitFullScreen";
    button.onclick = quitFullScreen;
  }
  var hint = $id("escHint");
  if (hint) {
    hint.style.display = "block";
    setTimeout(function () { hint.style.display = "none"; }, 2000);
  }
  callExternal("fullScreen");
}

function quitFullScreen() {
  var button = $id("fullScreenBtn");
  if (button) {
    button.className = "fullScreen";
    button.onclick = fullScreen;
  }
  callExternal("quitFullScreen");
}

/* Loading and error boxes. */
function loading(msg) {
  var box = $id("loadingBox");
  if (box) box.style.display = "block";
  var error = $id("nodataBox");
  if (error) error.style.display = "none";
  setText("loadingMsg", msg);
  window.scrollTo(0, 0);
}

function nodata() {
  var box = $id("loadingBox");
  if (box) box.style.display = "none";
  var error = $id("nodataBox");
  if (error) error.style.display = "block";
  window.scrollTo(0, 0);
}

/* Reading inside service markup. */
function readbook(t, c, r, n) {
  if (r) document.body.style.zoom = r;
  setText("title", t);
  var content = $id("content");
  if (content) content.innerHTML = c == null ? "" : String(c);
  var box = $id("loadingBox");
  if (box) box.style.display = "none";
  window.scrollTo(0, 0);
}

/* Chapter list inside service markup. */
function listReadbook(t, c, n, desc) {
  setText("listTitle", t);
  var list = $id("chapterList");
  if (list) list.innerHTML = c == null ? "" : String(c);
  var intro = $id("introText");
  if (intro) {
    intro.textContent = desc == null ? "" : String(desc).replace(/<\/?p[^>]*>|<br\s*\/?>/gi, "");
    var frame = $id("introFrame");
    var expander = $id("introExpander");
    if (frame) {
      if (frame.scrollHeight <= frame.clientHeight) {
        if (expander) expander.parentNode.removeChild(expander);
      } else {
        frame.style.height = "60px";
      }
    }
  }
  readChapterID = "";
  SetReadChapterID(n);
  SetHaveReadChapterIDs(haveReadChapterIDs.join(","));
}

function markRead(id) {
  var e = id ? $id(id) : null;
  if (e && !/(^|\s)dangqian(\s|$)/.test(e.className)) {
    if (!/(^|\s)yidu(\s|$)/.test(e.className)) e.className = (e.className + " yidu").replace(/^\s+/, "");
  }
}

function SetHaveReadChapterIDs(haveReadChapterIDs_) {
  var ids = String(haveReadChapterIDs_ == null ? "" : haveReadChapterIDs_).split(",");
  haveReadChapterIDs = [];
  for (var i = 0; i < ids.length; i++) {
    if (!ids[i]) continue;
    haveReadChapterIDs.push(ids[i]);
    markRead(ids[i]);
  }
}

function SetReadChapterID(ReadChapterID) {
  var id = ReadChapterID == null ? "" : String(ReadChapterID);
  if (readChapterID && readChapterID !== id) {
    var previous = $id(readChapterID);
    if (previous) {
      previous.className = previous.className.replace(/(^|\s)dangqian(\s|$)/g, " ").replace(/^\s+|\s+$/g, "");
      markRead(readChapterID);
    }
  }
  readChapterID = id;
  var current = id ? $id(id) : null;
  if (!current) return;
  current.className = (current.className.replace(/(^|\s)yidu(\s|$)/g, " ") + " dangqian").replace(/^\s+/, "");
  var list = $id("chapterListBox");
  if (list) list.scrollTop = Math.max(0, current.offsetTop - list.offsetTop - 50);
}

function listEnterPress() {
  var box = $id("chapterListBox");
  if (box) box.style.display = IsChapterListShow() ? "none" : "block";
}

function IsChapterListShow() {
  var box = $id("chapterListBox");
  return !!box && window.getComputedStyle(box).display !== "none";
}

/* Source list. */
function addSource(s, c, n, sid, url) {
  var list = $id("sourceList");
  if (!list) return;
  var row = document.createElement("li");
  var site = document.createElement("span");
  site.className = "site";
  site.textContent = s == null ? "" : String(s);
  var chapter = document.createElement("span");
  chapter.className = "chapter";
  chapter.textContent = c == null ? "" : String(c);
  row.appendChild(site);
  row.appendChild(chapter);
  if (String(s) === String(n)) {
    row.className = "current";
  } else {
    row.className = "link";
    row.onclick = function () { ReadSource(sid, url); };
  }
  list.appendChild(row);
}

function clearSource() {
  var list = $id("sourceList");
  if (list) list.innerHTML = "";
}

function SetBookShelfStatus(InShelf) {
  var mark = $id("addShelf");
  if (mark) mark.style.display = String(InShelf) === "1" ? "none" : "";
}

/* The service is not set up: a page that waits for its content says so,
 * and where its address is set, instead of loading for ever. */
var SERVICE_OFF_TITLE = "尚未设置服务";
var SERVICE_OFF_TEXT = "这里的内容来自本程序的服务，目前还没有设置服务地址。";
// The hint in parts: every second part is a name to type as it stands.
var SERVICE_OFF_HINT = ["请在 ", "~/.local/share/lumvel/cfg.ini", " 的 ", "[service]",
                        " 一节中填写 ", "SiteBase", " 等服务地址，然后重新打开本页。"];

function showServiceOff() {
  var layer = $id("loadingLayer");
  if (layer) layer.style.display = "none";
  var box = $id("serviceOff");
  if (!box) {
    box = document.createElement("div");
    box.id = "serviceOff";
    box.className = "serviceOff";
    box.setAttribute("role", "status");
    var icon = document.createElement("div");
    icon.className = "serviceOffIcon";
    icon.setAttribute("aria-hidden", "true");
    var title = document.createElement("h2");
    title.className = "serviceOffTitle";
    title.textContent = SERVICE_OFF_TITLE;
    var text = document.createElement("p");
    text.className = "serviceOffText";
    text.textContent = SERVICE_OFF_TEXT;
    var hint = document.createElement("p");
    hint.className = "serviceOffHint";
    for (var i = 0; i < SERVICE_OFF_HINT.length; i++) {
      var part = document.createElement(i % 2 ? "code" : "span");
      part.textContent = SERVICE_OFF_HINT[i];
      hint.appendChild(part);
    }
    box.appendChild(icon);
    box.appendChild(title);
    box.appendChild(text);
    box.appendChild(hint);
    document.body.appendChild(box);
  }
  box.style.display = "block";
}

function setStaticDomain(v) {
  static_domain = v == null ? "" : String(v);
  if (typeof loadServiceContent === "function") loadServiceContent();
}

function noselect() {
  if (window.getSelection) window.getSelection().removeAllRanges();
  return false;
}

function nocopy() {
  return false;
}
