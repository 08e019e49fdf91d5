#include "backend/gallery/gallery_style.h"

namespace vh::backend::gallery {

// The game's menu look: dark cards on a darker field, gold accents, light ink, muted grey.
const char* const kStyleSheet = R"css(:root{--field:#0b1016;--card:#141b24;--edge:#2b3746;--gold:#f0c24a;--gold-dark:#d8a93a;--ink:#f2efe6;--muted:#9aa6b4}
*{box-sizing:border-box}
html{background:var(--field);color:var(--ink);font:16px/1.45 "DejaVu Sans",system-ui,sans-serif}
body{margin:0 auto;max-width:1600px;padding:0 16px 32px}
@media (min-width:2400px){html{font-size:24px}body{max-width:2800px}}
a{color:var(--gold)}
a:hover,a:focus{color:#ffe08a}
header{display:flex;flex-wrap:wrap;align-items:center;gap:8px 16px;padding:14px 0;border-bottom:3px solid var(--gold);margin-bottom:18px}
.brand{font-weight:bold;font-size:1.4em;letter-spacing:.12em;text-decoration:none;color:var(--gold);text-transform:uppercase}
nav.tabs{display:flex;gap:6px}
nav.tabs a,button,.button{display:inline-block;padding:6px 14px;border-radius:6px;background:var(--edge);color:var(--ink);text-decoration:none;border:0;border-bottom:3px solid #17202a;font:inherit;cursor:pointer}
nav.tabs a.on,.button.primary{background:#3b7a4a;border-bottom-color:var(--gold-dark)}
form.search{display:flex;gap:6px;flex:1 1 260px;max-width:520px}
form.search input{flex:1;min-width:0;padding:6px 10px;border-radius:6px;border:1px solid var(--edge);background:var(--card);color:var(--ink);font:inherit}
.lang{margin-left:auto}
h1{font-size:1.5em;margin:0 0 14px;color:var(--ink)}
h2{font-size:1.15em;color:var(--gold);margin:22px 0 10px}
.grid{list-style:none;padding:0;margin:0;display:grid;grid-template-columns:repeat(auto-fill,minmax(220px,1fr));gap:14px}
.card{background:var(--card);border-radius:10px;border-top:4px solid var(--gold);overflow:hidden;display:flex;flex-direction:column}
.card img,.shot{display:block;width:100%;aspect-ratio:1/1;object-fit:cover;background:#05080c}
.card .info{padding:8px 10px 10px;display:flex;flex-direction:column;gap:2px;min-width:0}
.name{font-weight:bold;overflow-wrap:anywhere;color:var(--ink);text-decoration:none}
.muted,.by{color:var(--muted);font-size:.92em;overflow-wrap:anywhere}
.stars{color:var(--gold)}
.pages{display:flex;justify-content:center;align-items:center;gap:14px;margin:22px 0}
.level{display:grid;grid-template-columns:minmax(0,3fr) minmax(0,2fr);gap:20px;align-items:start}
@media (max-width:760px){.level{grid-template-columns:1fr}}
.level .shot{aspect-ratio:auto;height:auto;border-radius:10px;border-top:4px solid var(--gold);max-height:80vh;object-fit:contain}
.facts{background:var(--card);border-radius:10px;border-top:4px solid var(--gold);padding:14px 16px}
.facts h1{overflow-wrap:anywhere}
dl{display:grid;grid-template-columns:auto 1fr;gap:6px 14px;margin:0 0 16px}
dt{color:var(--muted)}
dd{margin:0;overflow-wrap:anywhere}
.actions{display:flex;flex-wrap:wrap;gap:10px}
footer{margin-top:30px;color:var(--muted);font-size:.85em;text-align:center}
)css";

}  // namespace vh::backend::gallery
