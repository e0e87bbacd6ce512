// The client's table of standard emoji: grouped by picker category, each with its shortcode
// names (the first is the main one). Kept as compact text and parsed on first use so the table
// costs little until a picker or a body needs it.

export const EMOJI_CATEGORIES = [
  'smileys', 'gestures', 'hearts', 'animals', 'food', 'nature', 'activities', 'travel', 'objects', 'symbols', 'flags',
] as const

export type EmojiCategory = typeof EMOJI_CATEGORIES[number]

export interface EmojiEntry {
  char: string
  /** Shortcode names without colons, lower case; the first is the main one. */
  names: string[]
  category: EmojiCategory
}

// One entry per "|": the emoji, then its names separated by spaces.
const DATA: Record<EmojiCategory, string> = {
  smileys: '😀 grinning grinning_face|😃 smiley|😄 smile|😁 grin|😆 laughing satisfied|😅 sweat_smile|🤣 rofl rolling_on_the_floor_laughing|😂 joy|🙂 slightly_smiling_face|🙃 upside_down_face|😉 wink|😊 blush|😇 innocent|🥰 smiling_face_with_three_hearts|😍 heart_eyes|🤩 star_struck|😘 kissing_heart|😗 kissing|☺️ relaxed|😚 kissing_closed_eyes|😙 kissing_smiling_eyes|🥲 smiling_face_with_tear|😋 yum|😛 stuck_out_tongue|😜 stuck_out_tongue_winking_eye|🤪 zany_face|😝 stuck_out_tongue_closed_eyes|🤑 money_mouth_face|🤗 hugs hugging_face|🤭 hand_over_mouth|🤫 shushing_face|🤔 thinking thinking_face|🤐 zipper_mouth_face|🤨 raised_eyebrow|😐 neutral_face|😑 expressionless|😶 no_mouth|😏 smirk|😒 unamused|🙄 roll_eyes|😬 grimacing|🤥 lying_face|😌 relieved|😔 pensive|😪 sleepy|🤤 drooling_face|😴 sleeping|😷 mask|🤒 face_with_thermometer|🤕 face_with_head_bandage|🤢 nauseated_face|🤮 vomiting_face|🤧 sneezing_face|🥵 hot_face|🥶 cold_face|🥴 woozy_face|😵 dizzy_face|🤯 exploding_head|🤠 cowboy_hat_face|🥳 partying_face|😎 sunglasses|🤓 nerd_face|🧐 monocle_face|😕 confused|😟 worried|🙁 slightly_frowning_face|☹️ frowning_face|😮 open_mouth|😯 hushed|😲 astonished|😳 flushed|🥺 pleading_face|😦 frowning|😧 anguished|😨 fearful|😰 cold_sweat|😥 disappointed_relieved|😢 cry|😭 sob|😱 scream|😖 confounded|😣 persevere|😞 disappointed|😓 sweat|😩 weary|😫 tired_face|🥱 yawning_face|😤 triumph|😡 rage pout|😠 angry|🤬 cursing_face|😈 smiling_imp|👿 imp|💀 skull|💩 poop hankey|🤡 clown_face|👻 ghost|👽 alien|🤖 robot|😺 smiley_cat|😸 smile_cat|😹 joy_cat|😻 heart_eyes_cat|🙈 see_no_evil|🙉 hear_no_evil|🙊 speak_no_evil|👶 baby|🧒 child|👦 boy|👧 girl|🧑 adult person|👨 man|👩 woman|🧓 older_adult|👴 older_man|👵 older_woman|👮 police_officer cop|🕵️ detective|👷 construction_worker|🤴 prince|👸 princess|🧙 mage|🧚 fairy|🧛 vampire|🧜 merperson|🧝 elf|🧞 genie|🧟 zombie|🙋 raising_hand|🙇 bow|🤦 facepalm|🤷 shrug|💁 tipping_hand_person|🙆 ok_person|🙅 no_good|🧑‍💻 technologist|👩‍💻 woman_technologist|👨‍💻 man_technologist|🧑‍🚀 astronaut|🧑‍🍳 cook|👀 eyes|👁️ eye|👅 tongue|👄 lips|🧠 brain',
  gestures: '👍 +1 thumbsup thumbs_up|👎 -1 thumbsdown thumbs_down|👌 ok_hand|🤌 pinched_fingers|🤏 pinching_hand|✌️ v victory_hand|🤞 crossed_fingers|🤟 love_you_gesture|🤘 metal|🤙 call_me_hand|👈 point_left|👉 point_right|👆 point_up_2|👇 point_down|☝️ point_up|✋ hand raised_hand|🤚 raised_back_of_hand|🖐️ raised_hand_with_fingers_splayed|🖖 vulcan_salute|👋 wave|✊ fist fist_raised|👊 punch facepunch fist_oncoming|🤛 fist_left|🤜 fist_right|👏 clap|🙌 raised_hands|👐 open_hands|🤲 palms_up_together|🤝 handshake|🙏 pray folded_hands|✍️ writing_hand|💅 nail_care|🤳 selfie|💪 muscle|🦾 mechanical_arm|🦵 leg|🦶 foot|👂 ear|👃 nose',
  hearts: '❤️ heart red_heart|🧡 orange_heart|💛 yellow_heart|💚 green_heart|💙 blue_heart|💜 purple_heart|🖤 black_heart|🤍 white_heart|🤎 brown_heart|💔 broken_heart|❣️ heavy_heart_exclamation|💕 two_hearts|💞 revolving_hearts|💓 heartbeat|💗 heartpulse|💖 sparkling_heart|💘 cupid|💝 gift_heart|💟 heart_decoration|❤️‍🔥 heart_on_fire|❤️‍🩹 mending_heart|💌 love_letter|💋 kiss|😻 heart_eyes_cat_face|💑 couple_with_heart|💏 couplekiss',
  animals: '🐶 dog|🐱 cat|🐭 mouse|🐹 hamster|🐰 rabbit|🦊 fox_face fox|🐻 bear|🐼 panda_face panda|🐨 koala|🐯 tiger|🦁 lion|🐮 cow|🐷 pig|🐸 frog|🐵 monkey_face|🐒 monkey|🐔 chicken|🐧 penguin|🐦 bird|🐤 baby_chick|🦆 duck|🦅 eagle|🦉 owl|🦇 bat|🐺 wolf|🐗 boar|🐴 horse|🦄 unicorn|🐝 bee honeybee|🐛 bug|🦋 butterfly|🐌 snail|🐞 lady_beetle ladybug|🐜 ant|🕷️ spider|🦂 scorpion|🐢 turtle|🐍 snake|🦎 lizard|🦖 t-rex|🦕 sauropod|🐙 octopus|🦑 squid|🦐 shrimp|🦀 crab|🐡 blowfish|🐠 tropical_fish|🐟 fish|🐬 dolphin|🐳 whale|🐋 whale2|🦈 shark|🐊 crocodile|🐅 tiger2|🐆 leopard|🦓 zebra|🦍 gorilla|🐘 elephant|🦛 hippopotamus|🦏 rhinoceros|🐪 camel|🦒 giraffe|🦘 kangaroo|🐃 water_buffalo|🐂 ox|🐄 cow2|🐎 racehorse|🐖 pig2|🐏 ram|🐑 sheep|🐐 goat|🦌 deer|🐕 dog2|🐩 poodle|🐈 cat2|🐓 rooster|🦃 turkey|🦚 peacock|🦜 parrot|🦢 swan|🦩 flamingo|🐇 rabbit2|🦝 raccoon|🦨 skunk|🦡 badger|🦦 otter|🦥 sloth|🐁 mouse2|🐀 rat|🐿️ chipmunk|🦔 hedgehog|🐉 dragon|🐲 dragon_face|🐾 paw_prints feet',
  food: '🍏 green_apple|🍎 apple|🍐 pear|🍊 tangerine orange|🍋 lemon|🍌 banana|🍉 watermelon|🍇 grapes|🍓 strawberry|🫐 blueberries|🍈 melon|🍒 cherries|🍑 peach|🥭 mango|🍍 pineapple|🥥 coconut|🥝 kiwi_fruit|🍅 tomato|🍆 eggplant|🥑 avocado|🥦 broccoli|🥬 leafy_green|🥒 cucumber|🌶️ hot_pepper|🌽 corn|🥕 carrot|🧄 garlic|🧅 onion|🥔 potato|🍠 sweet_potato|🥐 croissant|🥯 bagel|🍞 bread|🥖 baguette_bread|🥨 pretzel|🧀 cheese|🥚 egg|🍳 fried_egg cooking|🥞 pancakes|🧇 waffle|🥓 bacon|🥩 cut_of_meat|🍗 poultry_leg|🍖 meat_on_bone|🌭 hotdog|🍔 hamburger burger|🍟 fries|🍕 pizza|🥪 sandwich|🌮 taco|🌯 burrito|🥗 green_salad|🍝 spaghetti|🍜 ramen|🍲 stew|🍛 curry|🍣 sushi|🍱 bento|🥟 dumpling|🍤 fried_shrimp|🍙 rice_ball|🍚 rice|🍘 rice_cracker|🍥 fish_cake|🥠 fortune_cookie|🍢 oden|🍡 dango|🍧 shaved_ice|🍨 ice_cream|🍦 icecream|🥧 pie|🧁 cupcake|🍰 cake|🎂 birthday|🍮 custard|🍭 lollipop|🍬 candy|🍫 chocolate_bar|🍿 popcorn|🍩 doughnut|🍪 cookie|🥛 milk_glass|☕ coffee|🍵 tea|🧃 beverage_box|🥤 cup_with_straw|🧋 bubble_tea|🍶 sake|🍺 beer|🍻 beers|🥂 clinking_glasses|🍷 wine_glass|🥃 tumbler_glass|🍸 cocktail|🍹 tropical_drink|🍾 champagne|🧊 ice_cube|🥄 spoon|🍴 fork_and_knife|🍽️ plate_with_cutlery|🧂 salt',
  nature: '🌵 cactus|🎄 christmas_tree|🌲 evergreen_tree|🌳 deciduous_tree|🌴 palm_tree|🌱 seedling|🌿 herb|☘️ shamrock|🍀 four_leaf_clover|🎍 bamboo|🎋 tanabata_tree|🍃 leaves|🍂 fallen_leaf|🍁 maple_leaf|🍄 mushroom|🌾 ear_of_rice|💐 bouquet|🌷 tulip|🌹 rose|🥀 wilted_flower|🌺 hibiscus|🌸 cherry_blossom|🌼 blossom|🌻 sunflower|🌞 sun_with_face|🌝 full_moon_with_face|🌛 first_quarter_moon_with_face|🌚 new_moon_with_face|🌕 full_moon|🌑 new_moon|🌙 crescent_moon|🌎 earth_americas|🌍 earth_africa|🌏 earth_asia|🪐 ringed_planet|💫 dizzy|⭐ star|🌟 star2 glowing_star|✨ sparkles|⚡ zap high_voltage|☄️ comet|💥 boom collision|🔥 fire|🌪️ tornado|🌈 rainbow|☀️ sunny|🌤️ sun_behind_small_cloud|⛅ partly_sunny|🌥️ sun_behind_large_cloud|☁️ cloud|🌦️ sun_behind_rain_cloud|🌧️ cloud_with_rain|⛈️ cloud_with_lightning_and_rain|🌩️ cloud_with_lightning|🌨️ cloud_with_snow|❄️ snowflake|☃️ snowman_with_snow|⛄ snowman|🌬️ wind_face|💨 dash|💧 droplet|💦 sweat_drops|☔ umbrella|🌊 ocean|🌫️ fog',
  activities: '⚽ soccer|🏀 basketball|🏈 football|⚾ baseball|🥎 softball|🎾 tennis|🏐 volleyball|🏉 rugby_football|🥏 flying_disc|🎱 8ball|🏓 ping_pong|🏸 badminton|🏒 ice_hockey|🏑 field_hockey|🥍 lacrosse|🏏 cricket_game|🥅 goal_net|⛳ golf|🏹 bow_and_arrow|🎣 fishing_pole_and_fish|🥊 boxing_glove|🥋 martial_arts_uniform|⛸️ ice_skate|🎿 ski|🛷 sled|🏂 snowboarder|🏋️ weight_lifting|🤸 cartwheeling|⛹️ bouncing_ball_person|🤺 person_fencing|🏇 horse_racing|🧘 lotus_position|🏄 surfer|🏊 swimmer|🚣 rowboat|🧗 climbing|🚴 bicyclist|🚵 mountain_bicyclist|🏆 trophy|🥇 1st_place_medal|🥈 2nd_place_medal|🥉 3rd_place_medal|🏅 medal_sports|🎖️ medal_military|🎗️ reminder_ribbon|🎫 ticket|🎟️ tickets|🎪 circus_tent|🎭 performing_arts|🎨 art|🎬 clapper|🎤 microphone|🎧 headphones|🎼 musical_score|🎹 musical_keyboard|🥁 drum|🎷 saxophone|🎺 trumpet|🎸 guitar|🎻 violin|🎲 game_die|♟️ chess_pawn|🎯 dart direct_hit|🎳 bowling|🎮 video_game|🕹️ joystick|🧩 jigsaw|🎉 tada party_popper|🎊 confetti_ball|🎈 balloon|🎁 gift|🎀 ribbon|🎃 jack_o_lantern|🎆 fireworks|🎇 sparkler|🧨 firecracker',
  travel: '🚗 car red_car|🚕 taxi|🚙 blue_car|🚌 bus|🚎 trolleybus|🏎️ racing_car|🚓 police_car|🚑 ambulance|🚒 fire_engine|🚐 minibus|🚚 truck|🚛 articulated_lorry|🚜 tractor|🛴 kick_scooter|🚲 bike|🛵 motor_scooter|🏍️ motorcycle|🚨 rotating_light|🚔 oncoming_police_car|🚍 oncoming_bus|🚘 oncoming_automobile|🚖 oncoming_taxi|🚡 aerial_tramway|🚠 mountain_cableway|🚟 suspension_railway|🚃 railway_car|🚋 train|🚞 mountain_railway|🚝 monorail|🚄 bullettrain_side|🚅 bullettrain_front|🚈 light_rail|🚂 steam_locomotive|🚆 train2|🚇 metro|🚊 tram|🚉 station|✈️ airplane|🛫 flight_departure|🛬 flight_arrival|🚀 rocket|🛸 flying_saucer|🚁 helicopter|⛵ sailboat boat|🚤 speedboat|🛳️ passenger_ship|⛴️ ferry|🚢 ship|⚓ anchor|⛽ fuelpump|🚧 construction|🚦 vertical_traffic_light|🚥 traffic_light|🗺️ world_map|🗿 moyai|🗽 statue_of_liberty|🗼 tokyo_tower|🏰 european_castle|🏯 japanese_castle|🏟️ stadium|🎡 ferris_wheel|🎢 roller_coaster|🎠 carousel_horse|⛲ fountain|⛱️ parasol_on_ground|🏖️ beach_umbrella|🏝️ desert_island|🏜️ desert|🌋 volcano|⛰️ mountain|🏔️ mountain_snow|🗻 mount_fuji|🏕️ camping|⛺ tent|🏠 house|🏡 house_with_garden|🏢 office|🏣 post_office|🏥 hospital|🏦 bank|🏨 hotel|🏪 convenience_store|🏫 school|🏭 factory|⛪ church|🕌 mosque|🌃 night_with_stars|🌆 city_sunset|🌇 city_sunrise|🌉 bridge_at_night|🌅 sunrise|🌄 sunrise_over_mountains|🌌 milky_way',
  objects: '⌚ watch|📱 iphone mobile_phone|💻 computer laptop|⌨️ keyboard|🖥️ desktop_computer|🖨️ printer|🖱️ computer_mouse|💾 floppy_disk|💿 cd|📀 dvd|📷 camera|📸 camera_flash|📹 video_camera|🎥 movie_camera|📞 telephone_receiver|☎️ phone telephone|📺 tv|📻 radio|🎙️ studio_microphone|⏰ alarm_clock|⏳ hourglass_flowing_sand|⌛ hourglass|📡 satellite|🔋 battery|🔌 electric_plug|💡 bulb|🔦 flashlight|🕯️ candle|🧯 fire_extinguisher|💸 money_with_wings|💵 dollar|💶 euro|💷 pound|💰 moneybag|💳 credit_card|💎 gem|⚖️ balance_scale|🧰 toolbox|🔧 wrench|🔨 hammer|⚒️ hammer_and_pick|🛠️ hammer_and_wrench|⛏️ pick|🔩 nut_and_bolt|⚙️ gear|🧱 bricks|⛓️ chains|🧲 magnet|🔫 gun water_pistol|💣 bomb|🔪 hocho knife|🗡️ dagger|⚔️ crossed_swords|🛡️ shield|🔮 crystal_ball|🧿 nazar_amulet|💈 barber|⚗️ alembic|🔭 telescope|🔬 microscope|💊 pill|💉 syringe|🩹 adhesive_bandage|🧬 dna|🦠 microbe|🧪 test_tube|🌡️ thermometer|🧹 broom|🧺 basket|🧻 roll_of_paper|🚽 toilet|🚿 shower|🛁 bathtub|🧼 soap|🔑 key|🗝️ old_key|🚪 door|🛋️ couch_and_lamp|🛏️ bed|🧸 teddy_bear|🖼️ framed_picture|🛍️ shopping|🛒 shopping_cart|✉️ email envelope|📧 e-mail|📨 incoming_envelope|📩 envelope_with_arrow|📤 outbox_tray|📥 inbox_tray|📦 package|🏷️ label|📪 mailbox_closed|📬 mailbox_with_mail|📮 postbox|📜 scroll|📃 page_with_curl|📄 page_facing_up|📑 bookmark_tabs|📊 bar_chart|📈 chart_with_upwards_trend|📉 chart_with_downwards_trend|🗒️ spiral_notepad|🗓️ spiral_calendar|📆 calendar|📅 date|🗑️ wastebasket|📁 file_folder|📂 open_file_folder|🗂️ card_index_dividers|📰 newspaper|📓 notebook|📔 notebook_with_decorative_cover|📒 ledger|📕 closed_book|📗 green_book|📘 blue_book|📙 orange_book|📚 books|📖 book open_book|🔖 bookmark|🔗 link|📎 paperclip|📐 triangular_ruler|📏 straight_ruler|📌 pushpin|📍 round_pushpin|✂️ scissors|🖊️ pen|🖋️ fountain_pen|✒️ black_nib|🖌️ paintbrush|🖍️ crayon|📝 memo pencil|✏️ pencil2|🔍 mag|🔎 mag_right|🔏 lock_with_ink_pen|🔐 closed_lock_with_key|🔒 lock|🔓 unlock|🔔 bell|🔕 no_bell|📣 mega|📢 loudspeaker|💬 speech_balloon|💭 thought_balloon|🗯️ right_anger_bubble',
  symbols: '✅ white_check_mark|☑️ ballot_box_with_check|✔️ heavy_check_mark|❌ x|❎ negative_squared_cross_mark|➕ heavy_plus_sign|➖ heavy_minus_sign|➗ heavy_division_sign|✖️ heavy_multiplication_x|♾️ infinity|‼️ bangbang|⁉️ interrobang|❓ question|❔ grey_question|❕ grey_exclamation|❗ exclamation heavy_exclamation_mark|〰️ wavy_dash|⚠️ warning|🚸 children_crossing|⛔ no_entry|🚫 no_entry_sign|🚳 no_bicycles|🚭 no_smoking|🔞 underage|☢️ radioactive|☣️ biohazard|⬆️ arrow_up|↗️ arrow_upper_right|➡️ arrow_right|↘️ arrow_lower_right|⬇️ arrow_down|↙️ arrow_lower_left|⬅️ arrow_left|↖️ arrow_upper_left|↕️ arrow_up_down|↔️ left_right_arrow|↩️ leftwards_arrow_with_hook|↪️ arrow_right_hook|🔃 arrows_clockwise|🔄 arrows_counterclockwise|🔙 back|🔚 end|🔛 on|🔜 soon|🔝 top|🛐 place_of_worship|⚛️ atom_symbol|☮️ peace_symbol|☯️ yin_yang|♈ aries|♉ taurus|♊ gemini|♋ cancer|♌ leo|♍ virgo|♎ libra|♏ scorpius|♐ sagittarius|♑ capricorn|♒ aquarius|♓ pisces|🔀 twisted_rightwards_arrows|🔁 repeat|🔂 repeat_one|▶️ arrow_forward|⏩ fast_forward|◀️ arrow_backward|⏪ rewind|🔼 arrow_up_small|🔽 arrow_down_small|⏸️ pause_button|⏹️ stop_button|⏺️ record_button|🎦 cinema|🔅 low_brightness|🔆 high_brightness|📶 signal_strength|📳 vibration_mode|📴 mobile_phone_off|♻️ recycle|🔱 trident|📛 name_badge|🔰 beginner|⭕ o|🆗 ok|🆕 new|🆓 free|🆙 up|🆒 cool|🆘 sos|🔟 keycap_ten|💯 100|🔢 1234|🔤 abc|ℹ️ information_source|Ⓜ️ m|🅰️ a|🅱️ b|🆎 ab|🅾️ o2|🅿️ parking|🔴 red_circle|🟠 orange_circle|🟡 yellow_circle|🟢 green_circle|🔵 large_blue_circle blue_circle|🟣 purple_circle|⚫ black_circle|⚪ white_circle|🟥 red_square|🟩 green_square|🟦 blue_square|⬛ black_large_square|⬜ white_large_square|🔶 large_orange_diamond|🔷 large_blue_diamond|🔺 small_red_triangle|🔻 small_red_triangle_down|💠 diamond_shape_with_a_dot_inside|🔘 radio_button|💤 zzz|💢 anger|💮 white_flower|♠️ spades|♥️ hearts|♦️ diamonds|♣️ clubs|🃏 black_joker|🀄 mahjong|🎴 flower_playing_cards|🕐 clock1|🕑 clock2|🕒 clock3|🕛 clock12|©️ copyright|®️ registered|™️ tm|#️⃣ hash|*️⃣ asterisk|0️⃣ zero|1️⃣ one|2️⃣ two|3️⃣ three|4️⃣ four|5️⃣ five|6️⃣ six|7️⃣ seven|8️⃣ eight|9️⃣ nine',
  flags: '🏁 checkered_flag|🚩 triangular_flag_on_post|🎌 crossed_flags|🏴 black_flag|🏳️ white_flag|🏳️‍🌈 rainbow_flag|🏴‍☠️ pirate_flag|🇺🇳 united_nations|🇪🇺 eu european_union|🇦🇷 argentina|🇦🇺 australia|🇦🇹 austria|🇧🇪 belgium|🇧🇷 brazil|🇨🇦 canada|🇨🇱 chile|🇨🇳 cn china|🇨🇴 colombia|🇨🇿 czech_republic|🇩🇰 denmark|🇪🇬 egypt|🇫🇮 finland|🇫🇷 fr france|🇩🇪 de germany|🇬🇷 greece|🇭🇰 hong_kong|🇭🇺 hungary|🇮🇸 iceland|🇮🇳 india|🇮🇩 indonesia|🇮🇪 ireland|🇮🇱 israel|🇮🇹 it italy|🇯🇵 jp japan|🇰🇷 kr south_korea|🇲🇽 mexico|🇳🇱 netherlands|🇳🇿 new_zealand|🇳🇬 nigeria|🇳🇴 norway|🇵🇰 pakistan|🇵🇪 peru|🇵🇭 philippines|🇵🇱 poland|🇵🇹 portugal|🇷🇴 romania|🇸🇦 saudi_arabia|🇸🇬 singapore|🇿🇦 south_africa|🇪🇸 es spain|🇸🇪 sweden|🇨🇭 switzerland|🇹🇼 taiwan|🇹🇭 thailand|🇹🇷 tr turkey|🇺🇦 ukraine|🇦🇪 united_arab_emirates|🇬🇧 gb uk united_kingdom|🇺🇸 us united_states|🇻🇳 vietnam',
}

let table: EmojiEntry[] | null = null
let byName: Map<string, EmojiEntry> | null = null
let byChar: Map<string, EmojiEntry> | null = null

function load(): EmojiEntry[] {
  if (table) return table
  const entries: EmojiEntry[] = []
  const names = new Map<string, EmojiEntry>()
  const chars = new Map<string, EmojiEntry>()
  for (const category of EMOJI_CATEGORIES) {
    for (const item of DATA[category].split('|')) {
      const [char, ...aliases] = item.split(' ')
      if (!char || !aliases.length || chars.has(char)) continue
      const entry: EmojiEntry = { char, names: aliases, category }
      entries.push(entry)
      chars.set(char, entry)
      // The first category that names a shortcode keeps it.
      for (const name of aliases) if (!names.has(name)) names.set(name, entry)
    }
  }
  table = entries
  byName = names
  byChar = chars
  return entries
}

/** Every standard emoji, in picker order. */
export function allEmoji(): readonly EmojiEntry[] {
  return load()
}

/** The standard emoji of one category, in picker order. */
export function emojiInCategory(category: EmojiCategory): EmojiEntry[] {
  return load().filter(entry => entry.category === category)
}

/** The emoji a shortcode names (with or without its colons, any case), or null. */
export function shortcodeToEmoji(name: string): string | null {
  load()
  const key = name.trim().replace(/^:|:$/g, '').toLowerCase()
  return byName!.get(key)?.char ?? null
}

/** The table entry of an emoji character, or null when it is not a standard emoji of the table. */
export function emojiEntry(char: string): EmojiEntry | null {
  load()
  return byChar!.get(char) ?? null
}

/** The main shortcode of an emoji character, or null. */
export function emojiShortcode(char: string): string | null {
  return emojiEntry(char)?.names[0] ?? null
}

/**
 * Emoji whose names match a query: exact names first, then names that start with it, then names with a word
 * starting with it ("heart" finds "broken_heart"), then names containing it; table order within
 * each rank. Colons, spaces and case are ignored; an empty query finds nothing.
 */
export function searchEmoji(query: string, limit = 60): EmojiEntry[] {
  const needle = query.trim().toLowerCase().replace(/^:|:$/g, '').replace(/\s+/g, '_')
  if (!needle) return []
  const ranked: EmojiEntry[][] = [[], [], [], []]
  for (const entry of load()) {
    let rank = 4
    for (const name of entry.names) {
      if (name === needle) rank = 0
      else if (name.startsWith(needle)) rank = Math.min(rank, 1)
      else if (name.split(/[_-]/).some(part => part.startsWith(needle))) rank = Math.min(rank, 2)
      else if (name.includes(needle)) rank = Math.min(rank, 3)
    }
    if (rank < 4) ranked[rank]!.push(entry)
  }
  return ranked.flat().slice(0, limit)
}
