// The grid: a row a shop, a column a day of the window. The shops that
// missed last night come first; the filter keeps the shops whose code holds
// the text typed.
'use strict';

(() => {
  const { element, getJson, passText, cell, daysHeader, watch } = Kdw;
  const filter = document.getElementById('filter');
  filter.value = new URLSearchParams(location.search).get('shop') || '';

  function applyFilter() {
    const wanted = filter.value.trim().toLowerCase();
    let shown = 0;
    for (const row of document.querySelectorAll('#grid tbody tr')) {
      row.hidden = wanted !== '' && !row.dataset.shop.toLowerCase().includes(wanted);
      if (!row.hidden) shown += 1;
    }
    document.getElementById('grid').dataset.shown = String(shown);
  }

  function shopRow(shop, days) {
    const link = element('a', { text: shop.shop, href: '/shop.html?shop=' + encodeURIComponent(shop.shop) });
    const row = element('tr', { className: shop.missed_last_night ? 'missed' : '', data: { shop: shop.shop } },
      element('th', { className: 'shop' }, link));
    days.forEach((day, i) => row.append(cell(shop.shop, day, shop.cells[i], shop.rejected[day])));
    return row;
  }

  async function draw() {
    const grid = await getJson('/api/grid');
    document.getElementById('pass').textContent = passText(grid.last_pass);
    const missed = grid.shops.filter((s) => s.missed_last_night).length;
    document.getElementById('summary').textContent =
      grid.shops.length + ' shops, ' + missed + ' missed last night (' + grid.days[grid.days.length - 1] + ')';
    const table = document.getElementById('grid');
    table.tHead.replaceChildren(daysHeader(grid.days, element('th', { className: 'shop', text: 'shop' })));
    const body = document.createElement('tbody');
    for (const shop of grid.shops) body.append(shopRow(shop, grid.days));
    table.tBodies[0].replaceWith(body);
    applyFilter();
    table.dataset.today = grid.today;
    table.dataset.drawn = String(Number(table.dataset.drawn || 0) + 1);
    return grid.refresh_seconds;
  }

  filter.addEventListener('input', applyFilter);
  watch(draw);
})();
