const { invoke } = window.hostBridge;

// The release notes arrive as HTML converted from the program's own README.md.
window.addEventListener("DOMContentLoaded", () => {
  invoke("get_readme").then((html) => {
    document.getElementById("container").innerHTML = html;
  });
});
